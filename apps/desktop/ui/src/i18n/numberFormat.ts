const cache = new Map<string, Intl.NumberFormat>();

/**
 * One formatter per language and options, kept: building an Intl.NumberFormat
 * is slow next to using one. A language tag the engine refuses falls back to
 * English rather than throwing.
 */
export function numberFormat(language: string, opts: Intl.NumberFormatOptions): Intl.NumberFormat {
  const id = `${language}|${JSON.stringify(opts)}`;
  let f = cache.get(id);
  if (!f) {
    try {
      f = new Intl.NumberFormat(language, opts);
    } catch {
      f = new Intl.NumberFormat('en', opts);
    }
    cache.set(id, f);
  }
  return f;
}
