// Clock times, written one way on every screen: as the language writes a
// short time ("오전 6:50", "6:50 AM", "06:50"). Asking Intl for two-digit
// hours pads them in languages that never do ("오전 06:50").

const padding = new Map<string, Intl.DateTimeFormatOptions>();

/** The hour and minute options that write a time the way the language's own short time does. */
export function clockOptions(lang: string): Intl.DateTimeFormatOptions {
  let opts = padding.get(lang);
  if (!opts) {
    let hour: 'numeric' | '2-digit' = 'numeric';
    let hourCycle: Intl.DateTimeFormatOptions['hourCycle'];
    try {
      const short = new Intl.DateTimeFormat(lang, { timeStyle: 'short' });
      // An hour below ten shows whether the language pads it.
      const parts = short.formatToParts(new Date(2000, 0, 1, 6, 5));
      if (parts.find((p) => p.type === 'hour')?.value.length === 2) hour = '2-digit';
      hourCycle = short.resolvedOptions().hourCycle;
    } catch {
      // A language tag the engine refuses writes the plain hour.
    }
    opts = { hour, minute: '2-digit', ...(hourCycle ? { hourCycle } : {}) };
    padding.set(lang, opts);
  }
  return opts;
}

/** A clock time alone. */
export function formatClock(at: Date | number, lang: string): string {
  return formatWithClock(at, lang, {});
}

/** A date, in the parts given, with its clock time. */
export function formatWithClock(at: Date | number, lang: string, date: Intl.DateTimeFormatOptions): string {
  try {
    return new Intl.DateTimeFormat(lang, { ...date, ...clockOptions(lang) }).format(at);
  } catch {
    return new Date(at).toLocaleString();
  }
}
