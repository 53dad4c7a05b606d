/**
 * A whole percentage written the way the language writes one: "50%" in
 * English, "50 %" in German and French, "%50" in Turkish. Values are 0 to 100
 * (more for a processor with several cores), not fractions.
 */
export function formatPercent(value: number, language: string): string {
  if (!Number.isFinite(value)) return String(value);
  return percentFormat(language).format(value / 100);
}

const cache = new Map<string, Intl.NumberFormat>();

function percentFormat(language: string): Intl.NumberFormat {
  let f = cache.get(language);
  if (!f) {
    const opts: Intl.NumberFormatOptions = { style: 'percent', maximumFractionDigits: 0 };
    try {
      f = new Intl.NumberFormat(language, opts);
    } catch {
      f = new Intl.NumberFormat('en', opts);
    }
    cache.set(language, f);
  }
  return f;
}
