export interface Language {
  code: string;
  name: string;
}

/** The languages, in the order of the language menu, each named in itself. */
export const languages: Language[] = [
  { code: 'en', name: 'English' },
  { code: 'uk', name: 'Українська' },
  { code: 'de', name: 'Deutsch' },
  { code: 'es', name: 'Español' },
  { code: 'fr', name: 'Français' },
  { code: 'it', name: 'Italiano' },
  { code: 'nl', name: 'Nederlands' },
  { code: 'pl', name: 'Polski' },
  { code: 'pt-BR', name: 'Português (Brasil)' },
  { code: 'tr', name: 'Türkçe' },
  { code: 'ja', name: '日本語' },
  { code: 'ko', name: '한국어' },
  { code: 'cs', name: 'Čeština' },
  { code: 'ro', name: 'Română' },
  { code: 'hu', name: 'Magyar' },
  { code: 'id', name: 'Bahasa Indonesia' },
  { code: 'sv', name: 'Svenska' },
  { code: 'nb', name: 'Norsk bokmål' },
  { code: 'da', name: 'Dansk' },
];

export const LANGUAGE_CODES = languages.map((l) => l.code);

const ALIASES: Record<string, string> = { no: 'nb', nn: 'nb' };

function matchOne(tag: string): string | null {
  if (typeof tag !== 'string' || tag === '') return null;
  const lower = tag.toLowerCase();
  for (const code of LANGUAGE_CODES) if (code.toLowerCase() === lower) return code;
  let base = lower.split('-')[0];
  base = ALIASES[base] ?? base;
  for (const code of LANGUAGE_CODES) if (code.toLowerCase().split('-')[0] === base) return code;
  return null;
}

/** The system's preferred languages, as the web view reports them. */
export function systemLanguages(): readonly string[] {
  if (typeof navigator === 'undefined') return [];
  if (Array.isArray(navigator.languages) && navigator.languages.length > 0) return navigator.languages;
  return navigator.language ? [navigator.language] : [];
}

/** The first tag that names one of our languages wins; English otherwise. */
export function detectLanguage(tags: readonly string[] = systemLanguages()): string {
  for (const t of tags) {
    const code = matchOne(t);
    if (code) return code;
  }
  return 'en';
}

export function isLanguage(code: unknown): code is string {
  return typeof code === 'string' && LANGUAGE_CODES.includes(code);
}
