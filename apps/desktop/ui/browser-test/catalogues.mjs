// The page's text catalogues as the browser checks and the interface
// benchmark read them: a language's base texts by code, and the codes.

import { readFileSync, readdirSync } from 'node:fs';

const LOCALES = new URL('../src/i18n/locales/', import.meta.url);

export const catalogue = (code) => JSON.parse(readFileSync(new URL(`${code}.json`, LOCALES), 'utf8'));

export const LANGUAGES = readdirSync(LOCALES)
  .filter((f) => f.endsWith('.json') && !f.startsWith('mac.'))
  .map((f) => f.slice(0, -'.json'.length));
