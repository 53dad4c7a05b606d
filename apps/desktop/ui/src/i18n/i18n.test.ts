import { describe, expect, it } from 'vitest';
import { buildResources, changeText, createI18n, currentLanguage, detectLanguage, formatPercent, formatSize, historyTitle, mergeTexts, t } from './index';
import type { Tree } from './catalogues';

describe('detectLanguage', () => {
  it.each([
    [['de-AT', 'en-US'], 'de'],
    [['nn-NO'], 'nb'],
    [['no'], 'nb'],
    [['zh-CN'], 'en'],
    [['zh-CN', 'fr-CA'], 'fr'],
    [['pt-br'], 'pt-BR'],
    [['pt-PT'], 'pt-BR'],
    [['PT'], 'pt-BR'],
    [['EN-gb'], 'en'],
    [['', 'xx', 'ja-JP'], 'ja'],
    [[], 'en'],
  ])('%j gives %s', (tags, lang) => {
    expect(detectLanguage(tags)).toBe(lang);
  });
});

describe('formatSize', () => {
  it.each([
    [1_500_000_000, true, '1.5 GB'],
    [1_500_000_000, false, '1.4 GB'],
    [900_000_000, true, '900 MB'],
    [900_000_000, false, '858 MB'],
    [999_999_999, true, '1,000 MB'],
    [1_000_000_000, true, '1 GB'],
    [0, false, '1 MB'],
    [-5, true, '1 MB'],
    [Number.NaN, true, '1 MB'],
  ])('%d bytes on a Mac=%s is %s', (bytes, mac, text) => {
    expect(formatSize(bytes, 'en', mac)).toBe(text);
  });

  it('formats the number the way the language writes it', () => {
    expect(formatSize(1_500_000_000, 'de', true)).toBe('1,5\u00a0GB');
  });

  it('falls back to English formatting for a code the web view does not know', () => {
    expect(formatSize(1_500_000_000, 'not a language tag!', true)).toBe('1.5 GB');
  });
});

describe('the catalogue', () => {
  it.each([
    [true, 'Your disk is almost full'],
    [false, 'Your disk C is almost full'],
  ])('on a Mac=%s titles disk_low as %s', (mac, text) => {
    const i = createI18n({ mac, language: 'en' });
    expect(t('finding.disk_low.title', { drive: 'C' }, i)).toBe(text);
  });

  it('chooses plural forms by the language', () => {
    const resources = {
      en: { translation: { results: { title_one: 'one {{count}}', title_other: 'other {{count}}' } } as Tree },
      ja: { translation: { results: { title_other: '{{count}} 件' } } as Tree },
    };
    const en = createI18n({ resources, language: 'en' });
    const ja = createI18n({ resources, language: 'ja' });
    expect(t('results.title', { count: 1 }, en)).toBe('one 1');
    expect(t('results.title', { count: 2 }, en)).toBe('other 2');
    expect(t('results.title', { count: 1 }, ja)).toBe('1 件');
  });

  it('reads English for a key the language lacks, and for an unknown language', () => {
    const resources = {
      en: { translation: { a: { b: 'English b', c: 'English c' } } as Tree },
      de: { translation: { a: { b: 'Deutsch b' } } as Tree },
    };
    const de = createI18n({ resources, language: 'de' });
    expect(t('a.b', {}, de)).toBe('Deutsch b');
    expect(t('a.c', {}, de)).toBe('English c');
    const xx = createI18n({ resources, language: 'xx' });
    expect(t('a.b', {}, xx)).toBe('English b');
  });

  it('falls back to the English plural forms, chosen by the English rules', () => {
    const resources = {
      en: { translation: { r: { title_one: 'one thing', title_other: '{{count}} things' } } as Tree },
      ja: { translation: { other: 'x' } as Tree },
      pl: { translation: { other: 'x' } as Tree },
    };
    expect(t('r.title', { count: 1 }, createI18n({ resources, language: 'ja' }))).toBe('one thing');
    expect(t('r.title', { count: 5 }, createI18n({ resources, language: 'pl' }))).toBe('5 things');
  });

  it('loads pt-BR as itself, not as pt', () => {
    const resources = {
      en: { translation: { k: 'English' } as Tree },
      'pt-BR': { translation: { k: 'Brasil' } as Tree },
    };
    const i = createI18n({ resources, language: 'pt-BR' });
    expect(t('k', {}, i)).toBe('Brasil');
    expect(currentLanguage(i)).toBe('pt-BR');
  });

  it('inserts values as they are, without markup escaping or further expansion', () => {
    const i = createI18n({ mac: false, language: 'en' });
    const host = '<b>x</b> & "y" {{count}} $t(app.name)';
    expect(t('finding.search_changed.title', { host }, i)).toBe(`Your browser searches with ${host}`);
  });

  it('does not let a value named like a lookup option steer the lookup', () => {
    const resources = {
      en: { translation: { k: 'English {{lng}}' } as Tree },
      de: { translation: { k: 'Deutsch {{lng}}' } as Tree },
    };
    const i = createI18n({ resources, language: 'en' });
    expect(t('k', { lng: 'de', defaultValue: 'x', keySeparator: ':' }, i)).toBe('English de');
  });

  it('formats sizes inside texts in the current language', () => {
    const i = createI18n({ mac: true, language: 'en' });
    expect(t('finding.junk_files.title', { clean_bytes: 1_400_000_000 }, i)).toBe('Temporary files take up 1.4 GB');
    expect(historyTitle('recipe.free_disk_space', null, i)).toBe('Freed 1 MB on the disk');
    expect(historyTitle('recipe.flush_dns', null, i)).toBe('Cleared the DNS cache');
  });

  it('renders change lines: the key before the first colon, the rest as the name', () => {
    const i = createI18n({ mac: true, language: 'en' });
    expect(
      changeText(['action.startup_disable.item:Zoom', 'action.block_notifications.site:https://a.example:8443', 'action.disk_clean.area.recycle_bin', 'action.repair.sound_device:'], i),
    ).toBe('Zoom, https://a.example:8443, Trash, Sound plays through: ');
  });

  it('lays the Mac wording over the base one level at a time', () => {
    const base: Tree = { a: { x: '1', y: { p: '2', q: '3' } }, b: '4' };
    const over: Tree = { a: { y: { q: 'mac' } }, b: 'mac b' };
    expect(mergeTexts(base, over)).toEqual({ a: { x: '1', y: { p: '2', q: 'mac' } }, b: 'mac b' });
    expect(base).toEqual({ a: { x: '1', y: { p: '2', q: '3' } }, b: '4' });
    const res = buildResources(true, { en: base }, { en: over });
    expect(res.en.translation).toEqual(mergeTexts(base, over));
    expect(buildResources(false, { en: base }, { en: over }).en.translation).toBe(base);
  });
});

describe('percentages', () => {
  // Each language's own way: no space in English, a no-break space in German,
  // the sign first in Turkish.
  it.each([
    ['en', 'Downloading the speech model: 50%'],
    ['de', 'Sprachmodell wird heruntergeladen: 50\u00a0%'],
    ['tr', 'Konuşma modeli indiriliyor: %50'],
    ['ja', '音声モデルをダウンロード中: 50%'],
  ])('%s writes %s', async (lang, text) => {
    const i = createI18n({ mac: false, language: lang });
    await i.changeLanguage(lang);
    expect(t('assistant.voice.downloading', { percent: 50 }, i)).toBe(text);
  });

  it.each([
    [50, 'en', '50%'],
    [93.4, 'en', '93%'],
    [250, 'en', '250%'],
    [Number.NaN, 'en', 'NaN'],
  ])('%d in %s is %s', (value, lang, text) => {
    expect(formatPercent(value, lang)).toBe(text);
  });
});
