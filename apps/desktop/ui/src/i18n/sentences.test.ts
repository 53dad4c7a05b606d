// Texts rendered in their languages with the numbers that show them: a form
// must agree with its number (noun, verb and pronoun), numbers are written
// as the language writes them, and words keep the page's own register.

import { describe, expect, it } from 'vitest';
import { allCatalogues } from '../test/catalogues';
import { hungarianArticle } from './article';
import type { Tree } from './catalogues';
import { COUNTED_BY } from './counted';
import { buildResources, createI18n, mergeTexts, pluralNumber, t, type Values } from './index';
import { BASE_KEYS, MAC_KEYS } from './keys';
import { LANGUAGE_CODES } from './languages';

const { base, macs } = await allCatalogues();

const instances = new Map<string, ReturnType<typeof createI18n>>();
function render(lang: string, mac: boolean, key: string, values: Values): string {
  const id = `${lang}|${mac}`;
  let inst = instances.get(id);
  if (!inst) {
    inst = createI18n({ mac, language: lang, resources: buildResources(mac, base, macs) });
    instances.set(id, inst);
  }
  return t(key, values, inst);
}

function flatten(tree: Tree, prefix = '', out: Record<string, string> = {}): Record<string, string> {
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (typeof v === 'object') flatten(v, key, out);
    else out[key] = v;
  }
  return out;
}

/** Every text a language shows, on a Mac and elsewhere. */
const allTexts = (lang: string) => Object.entries({ ...flatten(base[lang]), ...flatten(mergeTexts(base[lang], macs[lang])) });

const PLURAL_KEYS = [...new Set([...BASE_KEYS, ...MAC_KEYS].filter((k) => k.plural).map((k) => k.key))];

/** Values for a counted text: its number under every name that counts, words elsewhere. */
const counted = (key: string, n: number): Values => ({
  [COUNTED_BY.get(key) ?? 'count']: n, count: n, total: n, names: 'X', name: 'X', size: 'X', where: 'X', day: 'X',
});

describe('the new apps card in Hungarian', () => {
  it.each([
    ['hu', false, 5, 'Ellenőrizze, hogy ismeri-e ezt az 5 programot. Amelyiket nem ismeri, távolítsa el.'],
    ['hu', true, 3, 'Ellenőrizze, hogy ismeri-e ezt a 3 alkalmazást. Amelyiket nem ismeri, tegye a Kukába.'],
  ])('in %s on a Mac=%s with %i apps reads "%s"', (lang, mac, n, text) => {
    expect(render(lang, mac, 'topic.all.new_apps.body', { count: n })).toBe(text);
  });
});

describe('Hungarian "a" and "az" before a number', () => {
  it.each([
    [0, 'a'], [1, 'az'], [2, 'a'], [3, 'a'], [5, 'az'], [7, 'a'], [10, 'a'], [11, 'a'], [15, 'a'], [21, 'a'],
    [50, 'az'], [55, 'az'], [60, 'a'], [100, 'a'], [105, 'a'], [150, 'a'], [500, 'az'], [599, 'az'], [1000, 'az'],
    [1500, 'az'], [2000, 'a'], [5000, 'az'], [10_000, 'a'], [50_000, 'az'], [100_000, 'a'], [500_000, 'az'],
    [1_000_000, 'az'], [2_000_000, 'a'], [5_300_000, 'az'], [1_000_000_000, 'az'], [5.5, 'az'], [2.5, 'a'], [-5, 'a'], [Number.NaN, 'a'],
  ])('%d takes "%s"', (n, article) => {
    expect(hungarianArticle(n)).toBe(article);
  });

  it.each([
    [5, 'Mind az 5 javítás sikerült.'],
    [3, 'Mind a 3 javítás sikerült.'],
    [10, 'Mind a 10 javítás sikerült.'],
    [50, 'Mind az 50 javítás sikerült.'],
    [1000, 'Mind az 1000 javítás sikerült.'],
    [12_345, 'Mind a 12\u00a0345 javítás sikerült.'],
  ])('all %i fixes read "%s"', (n, text) => {
    expect(render('hu', false, 'done.lead_all', { count: n })).toBe(text);
  });

  it('no Hungarian text leaves the article to the reader before a number', () => {
    const left = allTexts('hu').filter(([, text]) => /a\(z\)\s*\{\{\s*(count|n|days|selected|total|ok)\b/i.test(text));
    expect(left).toEqual([]);
  });

  it('other languages write the number alone where Hungarian adds its article', () => {
    const inst = createI18n({ mac: false, language: 'de', resources: { de: { translation: { x: 'alle {{count, article}}' } } } });
    expect(t('x', { count: 1000 }, inst)).toBe('alle 1.000');
  });
});

describe('counts from 1,000 up', () => {
  it.each([
    ['en', 'assistant.remaining', { count: 1234 }, '1,234 messages left this month'],
    ['de', 'home.status.found', { count: 1000 }, 'Die letzte Prüfung hat 1.000 Punkte gefunden, die einen Blick wert sind'],
    ['fr', 'assistant.remaining', { count: 1500 }, '1\u202f500 messages restants ce mois-ci'],
    ['es', 'assistant.remaining', { count: 1000 }, 'Te quedan 1000 mensajes este mes'],
    ['es', 'assistant.remaining', { count: 12_000 }, 'Te quedan 12.000 mensajes este mes'],
    ['uk', 'finding.updates_old.title', { days: 1001, count: 1 }, 'Windows не оновлювалася вже 1\u00a0001 день'],
    ['en', 'feedback.count', { n: 1999, max: 2000 }, '1,999 / 2,000'],
  ])('in %s %s with %j reads "%s"', (lang, key, values, text) => {
    expect(render(lang, false, key, values)).toBe(text);
  });

  describe.each(LANGUAGE_CODES)('in %s', (lang) => {
    const grouped = new Intl.NumberFormat(lang).format(12_345);
    it.each(PLURAL_KEYS)('%s writes 12,345 the way the language does', (key) => {
      for (const mac of [false, true]) {
        const text = render(lang, mac, key, counted(key, 12_345));
        // Some forms name no number ("I know them"); those that do write it grouped.
        const shows = /12\D{0,2}345/.test(text);
        expect([mac, text.includes('12345'), shows && !text.includes(grouped)]).toEqual([mac, false, false]);
      }
    });
  });

  it.each([
    ['de', true, 'finding.junk_files.title', { clean_bytes: 1_500_000_000 }, 'Temporäre Dateien belegen 1,5\u00a0GB'],
    ['tr', false, 'topic.disk.dup.reading', { percent: 50 }, 'Dosyalar karşılaştırılıyor… %50'],
  ])('sizes and percentages keep their own formats: in %s on a Mac=%s %s reads "%s"', (lang, mac, key, values, text) => {
    expect(render(lang, mac, key, values)).toBe(text);
  });
});

describe('zero', () => {
  it.each([
    ['pt-BR', 0, '0 mensagens restantes neste mês'],
    ['pt-BR', 1, '1 mensagem restante neste mês'],
    ['pt-BR', 2, '2 mensagens restantes neste mês'],
    // French counts zero with the singular.
    ['fr', 0, '0 message restant ce mois-ci'],
    ['ro', 0, 'Au mai rămas 0 mesaje luna aceasta'],
    ['pl', 0, 'W tym miesiącu zostało 0 wiadomości'],
  ])('%s with %i messages left reads "%s"', (lang, n, text) => {
    expect(render(lang, false, 'assistant.remaining', { count: n })).toBe(text);
  });

  it.each(PLURAL_KEYS)('in Brazilian Portuguese %s reads its plural form at 0', (key) => {
    for (const mac of [false, true]) {
      const zero = render('pt-BR', mac, key, counted(key, 0));
      const two = render('pt-BR', mac, key, counted(key, 2));
      expect(zero).toBe(two.replaceAll('2', '0'));
    }
  });

  it.each([
    [0, 'pt-BR', 2],
    [1, 'pt-BR', 1],
    [0, 'fr', 0],
    [0, 'en', 0],
  ])('%i in %s picks its form as %i', (n, lang, as) => {
    expect(pluralNumber(n, lang)).toBe(as);
  });
});
