import { numberFormat } from './numberFormat';

/**
 * A whole percentage written the way the language writes one: "50%" in
 * English, "50 %" in German and French, "%50" in Turkish. Values are 0 to 100
 * (more for a processor with several cores), not fractions.
 */
export function formatPercent(value: number, language: string): string {
  if (!Number.isFinite(value)) return String(value);
  return numberFormat(language, { style: 'percent', maximumFractionDigits: 0 }).format(value / 100);
}
