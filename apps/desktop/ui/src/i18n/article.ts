// Hungarian writes "az" before a word that starts with a vowel sound and "a"
// before any other, and a number takes the article of how it is said: "az 5"
// (öt), "a 3" (három), "az 1000" (ezer). Written with digits the number
// hides that sound, so the article is worked out from the digits.

/**
 * The Hungarian definite article for a number. Only the first word said
 * counts: the leading group of three digits (ones, thousands, millions…).
 * A leading group of exactly 1 is said "egy" alone, "ezer" in the thousands
 * and "egymillió" further up: all vowels. Otherwise the group is said from
 * its first digit, and of the digits only 5 (öt, ötven, ötszáz) starts with a
 * vowel: 1 in front of more digits is "tíz…" or "száz…". Zero is "nulla"; a
 * fraction is said from its whole part; a negative number starts "mínusz".
 */
export function hungarianArticle(n: number): 'a' | 'az' {
  if (!Number.isFinite(n) || n < 0) return 'a';
  let lead = Math.floor(n);
  if (lead === 0) return 'a';
  while (lead >= 1000) lead = Math.floor(lead / 1000);
  if (lead === 1) return 'az';
  return String(lead)[0] === '5' ? 'az' : 'a';
}
