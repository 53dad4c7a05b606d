import type { FormatterModule } from 'i18next';
import { hungarianArticle } from './article';
import { numberFormat } from './numberFormat';
import { formatPercent } from './percent';
import { formatSize } from './size';

type Format = (value: unknown, lng: string) => string;

/** A number written as the language writes it: "1.000" in German, "1 000" in French. */
export function formatNumber(value: number, lng: string): string {
  return numberFormat(lng, {}).format(value);
}

/**
 * A number with the definite article the language puts before it, where
 * that article depends on how the number is said: Hungarian "az 5", "a 3".
 * Elsewhere the number alone.
 */
export function withArticle(value: number, lng: string): string {
  const n = formatNumber(value, lng);
  return lng.split('-')[0] === 'hu' ? `${hungarianArticle(value)} ${n}` : n;
}

/**
 * How values go into texts. A number placed plainly ("{{count}} files") is
 * written in the language's way, grouped from 1,000 as sizes are; a named
 * format ("{{freed, size}}") writes it as that kind of value. Anything else
 * goes in as it came: a name, a size or date already written.
 */
export function textFormats(mac: boolean): FormatterModule {
  const named = new Map<string, Format>([
    ['size', (v, lng) => formatSize(Number(v), lng, mac)],
    ['percent', (v, lng) => formatPercent(Number(v), lng)],
    ['article', (v, lng) => (typeof v === 'number' && Number.isFinite(v) ? withArticle(v, lng) : String(v))],
  ]);
  return {
    type: 'formatter',
    init() {},
    add(name, fc) {
      named.set(name, (v, lng) => fc(v, lng, {}));
    },
    addCached(name, fc) {
      named.set(name, (v, lng) => fc(lng, {})(v));
    },
    format(value, format, lng) {
      const language = lng ?? 'en';
      if (value === undefined || value === null) return value;
      const name = format?.trim();
      if (name) {
        const f = named.get(name);
        return f ? f(value, language) : value;
      }
      return typeof value === 'number' && Number.isFinite(value) ? formatNumber(value, language) : value;
    },
  };
}
