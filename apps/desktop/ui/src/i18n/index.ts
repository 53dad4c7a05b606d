import i18next, { type i18n as I18n } from 'i18next';
import { isMac } from '../platform';
import { baseCatalogues, macCatalogues, type Tree } from './catalogues';
import { detectLanguage, systemLanguages } from './languages';
import { formatSize } from './size';

export { languages, detectLanguage, isLanguage, LANGUAGE_CODES } from './languages';
export { formatSize } from './size';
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

export function buildResources(mac: boolean, base = baseCatalogues, macs = macCatalogues) {
  const resources: Record<string, { translation: Tree }> = {};
  for (const [code, tree] of Object.entries(base)) {
    resources[code] = { translation: mac && macs[code] ? mergeTexts(tree, macs[code]) : tree };
  }
  return resources;
}

/**
 * A translation instance. Keys may carry a colon (change keys do), so there is
 * no namespace separator; values go in as they are because the page renders
 * them as text, never as markup; a key missing in a language reads English.
 */
export function createI18n(opts: { mac?: boolean; language?: string; resources?: ReturnType<typeof buildResources> } = {}): I18n {
  const mac = opts.mac ?? isMac();
  const inst = i18next.createInstance();
  inst.init({
    resources: opts.resources ?? buildResources(mac),
    lng: opts.language ?? detectLanguage(systemLanguages()),
    fallbackLng: 'en',
    load: 'currentOnly',
    nsSeparator: false,
    keySeparator: '.',
    defaultNS: 'translation',
    ns: ['translation'],
    initAsync: false,
    returnNull: false,
    interpolation: { escapeValue: false, skipOnVariables: true },
  });
  inst.services.formatter?.add('size', (value, lng) => formatSize(Number(value), lng ?? inst.language, mac));
  return inst;
}

export const i18n: I18n = createI18n();

export type Values = Record<string, unknown>;

/**
 * The text of a key in the current language. Values are handed over as
 * placeholder values only, so a value named like a lookup option (lng,
 * defaultValue, …) coming from outside cannot steer the lookup.
 */
export function t(key: string, values: Values = {}, inst: I18n = i18n): string {
  const opts: Record<string, unknown> = { replace: values };
  if (typeof values.count === 'number') opts.count = values.count;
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
