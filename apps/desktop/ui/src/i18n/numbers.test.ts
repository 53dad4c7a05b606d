// Numbers inside texts. Every text that counts something is a plural key, so
// its noun follows the number in each language; the number it counts by may
// come under a name of its own (a finding's days or seconds). Romanian puts
// "de" between a number from 20 up and its noun, exactly where its plural
// rules choose "other": checked here against the grammar for 1 to 101.

import { describe, expect, it } from 'vitest';
import { allCatalogues } from '../test/catalogues';
import type { Tree } from './catalogues';
import { COUNTED_BY } from './counted';
import { buildResources, createI18n, t } from './index';
import { BASE_KEYS, MAC_KEYS } from './keys';

const { base, macs } = await allCatalogues();

const lookup = (tree: Tree, key: string): unknown => key.split('.').reduce<unknown>((node, k) => (node as Tree | undefined)?.[k], tree);

/** The grammar: "de" after a number n ≥ 20 whose last two digits are 00 or 20 to 99. */
const takesDe = (n: number) => n >= 20 && (n % 100 === 0 || n % 100 >= 20);

// Words that follow a number in a Romanian text without being its noun: the
// preposition of "3 din 5", and the adjective a badge shows alone ("5 noi").
const NOT_NOUNS = new Set(['din', 'noi', 'nouă']);

describe('Romanian numbers', () => {
  it('are "few" exactly when they take no "de" (apart from one)', () => {
    const rules = new Intl.PluralRules('ro');
    for (let n = 0; n <= 1000; n++) {
      expect([n, rules.select(n)]).toEqual([n, n === 1 ? 'one' : takesDe(n) ? 'other' : 'few']);
    }
  });

  const plural = [...new Set([...BASE_KEYS, ...MAC_KEYS].filter((k) => k.plural).map((k) => k.key))];
  describe.each([false, true])('on a Mac=%s', (mac) => {
    const i18n = createI18n({ mac, language: 'ro', resources: buildResources(mac, base, macs) });
    it.each(plural)('%s reads right from 1 to 101', (key) => {
      const counted = COUNTED_BY.get(key) ?? 'count';
      const wrong: string[] = [];
      for (let n = 1; n <= 101; n++) {
        const text = t(key, { [counted]: n, count: n, names: 'X', name: 'X', size: 'X', where: 'X', day: 'X', total: 200 }, i18n);
        for (const m of text.matchAll(new RegExp(`(?<![\\d.,])${n} (de )?(\\p{Ll}[\\p{L}-]*)`, 'gu'))) {
          const [, de, word] = m;
          if (NOT_NOUNS.has(word)) continue;
          if (Boolean(de) !== takesDe(n)) wrong.push(`${n}: ${text}`);
        }
      }
      expect(wrong).toEqual([]);
    });
  });

  it.each([
    ['finding.updates_old.title', { days: 93 }, 'Windows nu s-a mai actualizat de 93 de zile'],
    ['finding.updates_old.body', { days: 93 }, 'Ultima actualizare a fost instalată acum 93 de zile.'],
    ['finding.updates_old.body', { days: 101 }, 'Ultima actualizare a fost instalată acum 101 zile.'],
    ['finding.restart_needed.body', { uptime_days: 1 }, 'Computerul funcționează de 1 zi.'],
    ['home.area.restart', { count: 20 }, 'Funcționează de 20 de zile fără repornire'],
    ['finding.startup_many.title_slow', { secs: 45, names: 'Spotify' }, 'Computerul pornește cu până la 45 de secunde mai lent din cauza Spotify'],
  ])('%s with %j starts "%s"', (key, values, start) => {
    const i18n = createI18n({ mac: false, language: 'ro', resources: buildResources(false, base, macs) });
    expect(t(key, values, i18n)).toContain(start);
  });
});

describe('texts counted by a number of their own', () => {
  it.each([...COUNTED_BY])('%s is a plural key whose every form shows {{%s}}', (key, arg) => {
    expect(BASE_KEYS.find((k) => k.key === key)?.plural).toBe(true);
    for (const code of Object.keys(base)) {
      const forms = lookup(base[code], key.split('.').slice(0, -1).join('.')) as Tree;
      const leaf = key.split('.').at(-1);
      const texts = Object.entries(forms).filter(([k]) => k.startsWith(`${leaf}_`));
      expect([code, texts.length > 0]).toEqual([code, true]);
      for (const [form, text] of texts) expect([code, form, String(text).includes(`{{${arg}}}`)]).toEqual([code, form, true]);
    }
  });

  // A finding's title is handed its `count` or 1 whatever it counts; the
  // days decide the form, not that 1.
  it.each([
    [false, 'finding.updates_old.title', { days: 1, count: 1 }, "Windows hasn't updated for 1 day"],
    [false, 'finding.updates_old.title', { days: 93, count: 1 }, "Windows hasn't updated for 93 days"],
    [true, 'finding.updates_old.title', { days: 93, count: 1 }, "macOS hasn't updated for 93 days"],
    [false, 'finding.startup_many.action', { selected: 1, count: 7 }, 'Turn off 1 app at start-up. It still opens when you start it yourself.'],
    [false, 'done.title_some', { ok: 1, total: 3 }, 'Fixed 1 of 3'],
  ])('on a Mac=%s %s with %j reads "%s"', (mac, key, values, text) => {
    const i18n = createI18n({ mac, language: 'en', resources: buildResources(mac, base, macs) });
    expect(t(key, values, i18n)).toBe(text);
  });

  it.each([
    ['fr', 'done.title_some', { ok: 1, total: 3 }, '1 sur 3 corrigé'],
    ['fr', 'done.title_some', { ok: 2, total: 3 }, '2 sur 3 corrigés'],
    ['pl', 'finding.updates_old.body', { days: 1 }, 'Ostatnia aktualizacja została zainstalowana 1 dzień temu.'],
    ['pl', 'finding.updates_old.body', { days: 22 }, 'Ostatnia aktualizacja została zainstalowana 22 dni temu.'],
    ['uk', 'home.area.restart', { count: 21 }, 'Працює 21 день без перезапуску'],
    ['uk', 'home.area.restart', { count: 11 }, 'Працює 11 днів без перезапуску'],
    ['cs', 'finding.antivirus_outdated.body', { days: 1 }, 'Antivirová ochrana se naposledy aktualizovala před 1 dnem,'],
    ['cs', 'topic.slow.startup.more', { count: 3 }, 'Zobrazit další 3'],
    ['it', 'home.hero.more', { count: 1 }, 'e 1 altro'],
  ])('%s: %s with %j starts "%s"', (lang, key, values, start) => {
    const i18n = createI18n({ mac: false, language: lang, resources: buildResources(false, base, macs) });
    expect(t(key, values, i18n).startsWith(start)).toBe(true);
  });
});

describe('a counted text without its number', () => {
  it.each([[{ count: 2 }], [{ days: 'many' }], [{}]])('with %j reads its general form, never its key', (values) => {
    const i18n = createI18n({ mac: false, language: 'en', resources: buildResources(false, base, macs) });
    expect(t('finding.updates_old.title', values, i18n)).toMatch(/^Windows hasn't updated for .* days$/);
  });
});
