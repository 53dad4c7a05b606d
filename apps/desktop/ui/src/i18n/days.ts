// A count of whole days reads badly for the last two: "0 days ago" is
// today and "1 day ago" is yesterday, and people say so in every language.

export type DayWord = 'today' | 'yesterday';

/**
 * The word for a whole number of days back, or null from two days on. A
 * count below 0 (a date in the future, from a clock set wrong) is today.
 */
export function dayWord(days: number): DayWord | null {
  if (days < 1) return 'today';
  if (days < 2) return 'yesterday';
  return null;
}
