// Every catalogue against the canonical key list: the same keys in every
// language, each plural key in exactly the forms its language's plural rules
// use, the same placeholders as English, and Mac catalogues that only
// override keys of the Mac list. The catalogues are read as the page reads
// them: English from the script, the others from their own chunks.

import { describe, expect, it } from 'vitest';
import { CATALOGUE_CODES, loadCatalogues, type Tree } from './catalogues';
import { BASE_KEYS, KEY_GROUPS, MAC_KEYS, MAC_KEY_GROUPS, expandKeys, type KeySpec } from './keys';
import { LANGUAGE_CODES } from './languages';
import { mergeTexts } from './index';
import { allCatalogues } from '../test/catalogues';

function flatten(tree: Tree, prefix = '', out: Record<string, unknown> = {}): Record<string, unknown> {
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (v !== null && typeof v === 'object') flatten(v as Tree, key, out);
    else out[key] = v;
  }
  return out;
}

/** The plural categories a language's cardinal rules can choose. */
function categories(lang: string): string[] {
  return [...new Intl.PluralRules(lang).resolvedOptions().pluralCategories].sort();
}

function expected(keys: KeySpec[], lang: string): string[] {
  return keys.flatMap((k) => (k.plural ? categories(lang).map((c) => `${k.key}_${c}`) : [k.key])).sort();
}

/**
 * Placeholder names per key, plural forms joined under their base key. A
 * number with its article ("{{count, article}}") is the same value as the
 * plain number: the article is the language's own grammar.
 */
function placeholders(flat: Record<string, unknown>, keys: KeySpec[]): Map<string, string[]> {
  const plural = new Set(keys.filter((k) => k.plural).map((k) => k.key));
  const names = new Map<string, Set<string>>(keys.map((k) => [k.key, new Set<string>()]));
  for (const [key, value] of Object.entries(flat)) {
    const stripped = key.replace(/_(zero|one|two|few|many|other)$/, '');
    const base = stripped !== key && plural.has(stripped) ? stripped : key;
    const set = names.get(base);
    if (!set) continue;
    for (const m of String(value).matchAll(/\{\{\s*([^,}\s]+)\s*(?:,\s*([^}\s]+)\s*)?\}\}/g)) set.add(m[2] && m[2] !== 'article' ? `${m[1]},${m[2]}` : m[1]);
  }
  return new Map([...names].map(([k, v]) => [k, [...v].sort()]));
}

describe('the key notation', () => {
  it.each([
    ['a, b*', [['a', false], ['b', true]]],
    ['x.{b, c}', [['x.b', false], ['x.c', false]]],
    ['t.{{p, q}.{body, title}}', [['t.p.body', false], ['t.p.title', false], ['t.q.body', false], ['t.q.title', false]]],
    ['{m, n}.{done*, note}', [['m.done', true], ['m.note', false], ['n.done', true], ['n.note', false]]],
  ])('%s', (spec, keys) => {
    expect(expandKeys(spec).map((k) => [k.key, k.plural])).toEqual(keys);
  });

  it.each(['a.{b', 'a..b', 'a, {b}}'])('refuses %s', (spec) => {
    expect(() => expandKeys(spec)).toThrow();
  });

  it.each([
    ['base', KEY_GROUPS],
    ['Mac', MAC_KEY_GROUPS],
  ] as const)('each %s group expands to its stated number of keys, none twice', (_, groups) => {
    for (const [group, count, spec] of groups) {
      expect([group, expandKeys(spec).length]).toEqual([group, count]);
    }
    const all = (groups === KEY_GROUPS ? BASE_KEYS : MAC_KEYS).map((k) => k.key);
    expect(new Set(all).size).toBe(all.length);
  });

  it('lists only Mac keys that exist in the base list, with the same plural marks', () => {
    const base = new Map(BASE_KEYS.map((k) => [k.key, k.plural]));
    for (const k of MAC_KEYS) expect([k.key, base.get(k.key)]).toEqual([k.key, k.plural]);
  });
});

const { base: baseCatalogues, macs: macCatalogues } = await allCatalogues();

describe.each(LANGUAGE_CODES)('catalogues of %s', (lang) => {
  const base = baseCatalogues[lang];
  const mac = macCatalogues[lang];
  const missing = !base || !mac;

  it.skipIf(missing)('hold exactly the canonical keys in the plural forms of the language', () => {
    expect(Object.keys(flatten(base)).sort()).toEqual(expected(BASE_KEYS, lang));
    expect(Object.keys(flatten(mac)).sort()).toEqual(expected(MAC_KEYS, lang));
  });

  it.skipIf(missing)('have only non-empty texts', () => {
    for (const [key, v] of [...Object.entries(flatten(base)), ...Object.entries(flatten(mac))]) {
      expect([key, typeof v === 'string' && v.trim() !== '']).toEqual([key, true]);
    }
  });

  it.skipIf(missing || lang === 'en')('use the same placeholders as English', () => {
    const want = placeholders(flatten(baseCatalogues.en), BASE_KEYS);
    const got = placeholders(flatten(base), BASE_KEYS);
    for (const k of BASE_KEYS) expect([k.key, got.get(k.key)]).toEqual([k.key, want.get(k.key)]);
    const wantMac = placeholders(flatten(macCatalogues.en), MAC_KEYS);
    const gotMac = placeholders(flatten(mac), MAC_KEYS);
    for (const k of MAC_KEYS) expect([k.key, gotMac.get(k.key)]).toEqual([k.key, wantMac.get(k.key)]);
  });

  // A text identical to English is fine for a word both languages share
  // ("Backup", "Internet") or a brand name, but a phrase of three or more
  // words left as it is was simply not translated.
  it.skipIf(missing || lang === 'en')('leave no English phrase untranslated', () => {
    const words = (t: string) => t.replace(/\{\{[^}]*\}\}/g, '').match(/\p{L}{2,}/gu) ?? [];
    const pairs: [Tree, Tree][] = [
      [base, baseCatalogues.en],
      [mac, macCatalogues.en],
    ];
    for (const [own, english] of pairs) {
      const en = flatten(english);
      for (const [key, text] of Object.entries(flatten(own))) {
        const untranslated = text === en[key] && words(String(text)).length >= 3;
        expect([key, untranslated]).toEqual([key, false]);
      }
    }
  });
});

describe('the plural categories the catalogues are built for', () => {
  it.each([
    [['en', 'de', 'nl', 'tr', 'hu', 'sv', 'nb', 'da'], ['one', 'other']],
    [['es', 'fr', 'it', 'pt-BR'], ['many', 'one', 'other']],
    [['ro'], ['few', 'one', 'other']],
    [['uk', 'pl', 'cs'], ['few', 'many', 'one', 'other']],
    [['ja', 'ko', 'id'], ['other']],
  ])('%j use %j', (langs, cats) => {
    for (const l of langs) expect([l, categories(l)]).toEqual([l, cats]);
  });
});

it('ships English, the fallback of every other language, and no language outside the menu', async () => {
  expect(baseCatalogues.en).toBeDefined();
  expect(macCatalogues.en).toBeDefined();
  for (const code of CATALOGUE_CODES) expect(LANGUAGE_CODES).toContain(code);
  expect(await loadCatalogues('xx')).toBeUndefined();
});

// The Mac card about a new app names an "app" where the others name a
// "program"; in languages with grammatical gender its button's pronoun
// follows the noun the title uses.
it.each([
  ['pl', false, 'Nowy program: X', 'Znam go'],
  ['pl', true, 'Nowa aplikacja: X', 'Znam ją'],
  ['cs', true, 'Nová aplikace: X', 'Znám ji'],
  ['es', true, 'App nueva: X', 'La conozco'],
  ['fr', true, 'Nouvelle app : X', 'Je la connais'],
  ['it', true, 'Nuova app: X', 'La conosco'],
  ['ro', true, 'Aplicație nouă: X', 'O cunosc'],
  ['sv', true, 'Ny app: X', 'Jag känner igen den'],
])('the new-app card in %s on a Mac=%s reads "%s" / "%s"', (lang, mac, title, button) => {
  const card = flatten(mac ? mergeTexts(baseCatalogues[lang], macCatalogues[lang]) : baseCatalogues[lang]);
  expect([String(card['topic.all.new_apps.title_one']).replace('{{names}}', 'X'), card['topic.all.new_apps.mine_one']]).toEqual([title, button]);
});

// Sizes inside texts come out of formatSize in the language's own units
// (ГБ, МБ); the units a text writes itself must match them.
it('Ukrainian writes its units in its own letters', () => {
  const texts = { ...flatten(baseCatalogues.uk), ...flatten(macCatalogues.uk) };
  const latin = Object.entries(texts).filter(([, v]) => /(^|[^\p{L}])(GB|MB|KB|TB|Mbit\/s|Mbps|ms)(?![\p{L}])/u.test(String(v)));
  expect(latin).toEqual([]);
});

// The owner's folders on a Mac carry the Finder's names in the owner's
// language (the videos folder is the Finder's Movies), and the Mac's
// iCloud line names Desktop and Documents the same way.
describe("the owner's folders on a Mac", () => {
  const folders = (lang: string) => flatten(mergeTexts(baseCatalogues[lang], macCatalogues[lang]));

  it.each([
    ['en', 'desktop', 'Desktop'],
    ['en', 'videos', 'Movies'],
    ['fr', 'videos', 'Films'],
    ['ro', 'desktop', 'Birou'],
    ['de', 'desktop', 'Schreibtisch'],
    ['pl', 'downloads', 'Pobrane rzeczy'],
    ['ja', 'documents', '書類'],
    ['pt-BR', 'desktop', 'Mesa'],
  ])('in %s: %s is "%s"', (lang, folder, name) => {
    expect(folders(lang)[`topic.disk.big.folder.${folder}`]).toBe(name);
  });

  it.each(LANGUAGE_CODES)('in %s the iCloud line names the same Desktop and Documents', (lang) => {
    const texts = folders(lang);
    const line = String(texts['repair.backup.cloud_docs']);
    for (const folder of ['desktop', 'documents']) expect([folder, line.includes(String(texts[`topic.disk.big.folder.${folder}`]))]).toEqual([folder, true]);
  });
});
