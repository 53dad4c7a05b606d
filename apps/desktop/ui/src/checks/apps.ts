// Whether an installed application is one the owner already said they know:
// names compare without brackets and version numbers.

const VERSION = /^v?\d+(?:[._-]\d+)*[a-z]?$/;

export function appNameKey(name: string): string {
  const unbracketed = name.toLowerCase().replace(/\([^)]*\)|\[[^\]]*\]/g, ' ');
  return unbracketed
    .split(/\s+/)
    .map((tok) => (VERSION.test(tok) ? '' : tok))
    .filter((tok) => tok !== '')
    .join(' ')
    .trim();
}

export function isKnownApp(name: string, known: readonly string[]): boolean {
  const key = appNameKey(name);
  return known.some((k) => k === name || (key !== '' && appNameKey(k) === key));
}
