import { isMac } from '../platform';
import { numberFormat } from './numberFormat';

/**
 * A byte count in GB or MB, the way the owner's system counts: base 1000 on a
 * Mac (as Finder shows sizes), 1024 elsewhere.
 */
export function formatSize(bytes: number, language: string, mac: boolean = isMac()): string {
  const base = mac ? 1000 : 1024;
  const value = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  const gb = value / base ** 3;
  if (gb >= 1) {
    return unitFormat(language, 'gigabyte', 1).format(gb);
  }
  const mb = Math.max(1, Math.round(value / base ** 2));
  return unitFormat(language, 'megabyte', 0).format(mb);
}

function unitFormat(language: string, unit: string, decimals: number): Intl.NumberFormat {
  return numberFormat(language, { style: 'unit', unit, unitDisplay: 'short', maximumFractionDigits: decimals });
}
