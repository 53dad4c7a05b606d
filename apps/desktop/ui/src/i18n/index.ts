import i18next, { type BackendModule, type i18n as I18n } from 'i18next';
import { isMac } from '../platform';
import { englishCatalogues, loadCatalogues, type Catalogues, type Tree } from './catalogues';
import { COUNTED_BY } from './counted';
import { textFormats } from './formats';
import { detectLanguage, systemLanguages } from './languages';

export { languages, detectLanguage, isLanguage, LANGUAGE_CODES } from './languages';
export { formatSize } from './size';
export { formatPercent } from './percent';
export { isMac } from '../platform';

/** The Mac wording laid over the base texts, object by object. */
export function mergeTexts(base: Tree, over: Tree): Tree {
  const out: Tree = { ...base };
  for (const [k, v] of Object.entries(over)) {
    const b = out[k];
    out[k] = typeof b === 'object' && b !== null && typeof v === 'object' && v !== null ? mergeTexts(b, v) : v;
  }
  return out;
}

/** The catalogue a language reads: its base, with the Mac wording over it on a Mac. */
export function catalogueFor(pair: Catalogues, mac: boolean): Tree {
  return mac ? mergeTexts(pair.base, pair.mac) : pair.base;
}

export function buildResources(mac: boolean, base: Record<string, Tree>, macs: Record<string, Tree>) {
  const resources: Record<string, { translation: Tree }> = {};
  for (const [code, tree] of Object.entries(base)) {
    resources[code] = { translation: macs[code] ? catalogueFor({ base: tree, mac: macs[code] }, mac) : tree };
  }
  return resources;
}

/** Hands i18next a language's catalogue the first time the language is used. */
function catalogueBackend(mac: boolean): BackendModule {
  return {
    type: 'backend',
    callbackApi: false,
    init() {},
    async read(language: string) {
      const pair = await loadCatalogues(language);
      return pair ? catalogueFor(pair, mac) : {};
    },
  } as BackendModule;
}

/**
 * A translation instance. Keys may carry a colon (change keys do), so there is
 * no namespace separator; values go in as they are because the page renders
 * them as text, never as markup; a key missing in a language reads English.
 * Without resources of its own it starts with English and loads every other
 * language when it is switched to: `changeLanguage` settles once the texts
 * are there, and until then the previous language stays in use.
 */
export function createI18n(opts: { mac?: boolean; language?: string; resources?: ReturnType<typeof buildResources> } = {}): I18n {
  const mac = opts.mac ?? isMac();
  const inst = i18next.createInstance();
  inst.use(textFormats(mac));
  if (!opts.resources) inst.use(catalogueBackend(mac));
  const start = inst.init({
    resources: opts.resources ?? { en: { translation: catalogueFor(englishCatalogues(), mac) } },
    partialBundledLanguages: !opts.resources,
    lng: opts.language ?? detectLanguage(systemLanguages()),
    fallbackLng: 'en',
    load: 'currentOnly',
    nsSeparator: false,
    keySeparator: '.',
    defaultNS: 'translation',
    ns: ['translation'],
    initAsync: false,
    returnNull: false,
    maxRetries: 0,
    // Every value passes the formatter, so a plain number is written the
    // language's way too.
    interpolation: { escapeValue: false, skipOnVariables: true, alwaysFormat: true },
  });
  starts.set(inst, start);
  return inst;
}

const starts = new WeakMap<I18n, Promise<unknown>>();

/** Settles once the texts of the instance's starting language are there. */
export function i18nStarted(inst: I18n = i18n): Promise<unknown> {
  return starts.get(inst) ?? Promise.resolve();
}

export const i18n: I18n = createI18n();

export type Values = Record<string, unknown>;

/**
 * The number a text's plural form is chosen by. Portuguese plural rules file
 * 0 with 1, yet in Brazil zero takes the plural ("0 mensagens"), so 0 picks
 * its form as 2 would. The text still shows the number itself: placeholders
 * read the values, not this. (French keeps the singular for zero, as its
 * rules say; European Portuguese rules already give zero the plural.)
 */
export function pluralNumber(n: number, language: string | undefined): number {
  return n === 0 && language === 'pt-BR' ? 2 : n;
}

/**
 * The text of a key in the current language. Values are handed over as
 * placeholder values only, so a value named like a lookup option (lng,
 * defaultValue, …) coming from outside cannot steer the lookup.
 */
export function t(key: string, values: Values = {}, inst: I18n = i18n): string {
  const opts: Record<string, unknown> = { replace: values };
  const counted = COUNTED_BY.get(key);
  const n = counted !== undefined && typeof values[counted] === 'number' ? values[counted] : values.count;
  if (typeof n === 'number') opts.count = pluralNumber(n, inst.language);
  // A counted text whose number is missing (a finding shared by another
  // computer, say) reads its general form rather than its bare key.
  else if (counted !== undefined) opts.count = Number.NaN;
  return inst.t(key, opts) as string;
}

/** The language code sent out to services. */
export function currentLanguage(inst: I18n = i18n): string {
  return detectLanguage([inst.resolvedLanguage ?? inst.language ?? 'en']);
}

/**
 * One change line of a fix: "<key>" or "<key>:<name>"; the name may itself
 * hold colons. Several lines read as one text joined by ", ".
 */
export function changeText(lines: readonly string[], inst: I18n = i18n): string {
  return lines
    .map((line) => {
      const at = line.indexOf(':');
      const key = at < 0 ? line : line.slice(0, at);
      const name = at < 0 ? '' : line.slice(at + 1);
      return t(key, { name }, inst);
    })
    .join(', ');
}

/** The history title of a journal entry's "recipe.<id>" key. */
export function historyTitle(titleKey: string, freedBytes: number | null, inst: I18n = i18n): string {
  return t(`${titleKey}.history`, { freed: freedBytes ?? 0 }, inst);
}
