// Texts rendered in their languages with the numbers that show them: a form
// must agree with its number (noun, verb and pronoun), numbers are written
// as the language writes them, and words keep the page's own register.

import { describe, expect, it } from 'vitest';
import type { TopicReport } from '../bridge/commands';
import { applyChoices } from '../checks/choices';
import { ageText } from '../fix/rules';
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

describe('turning off start-up apps', () => {
  const A = 'finding.startup_many.action';
  it.each([
    ['pl', 1, 'Wyłącz autostart 1 aplikacji. Nadal otworzy się, gdy uruchomisz ją samodzielnie.'],
    ['pl', 3, 'Wyłącz autostart 3 aplikacji. Nadal będą się otwierać, gdy uruchomisz je samodzielnie.'],
    ['pl', 5, 'Wyłącz autostart 5 aplikacji. Nadal będą się otwierać, gdy uruchomisz je samodzielnie.'],
    ['pl', 22, 'Wyłącz autostart 22 aplikacji. Nadal będą się otwierać, gdy uruchomisz je samodzielnie.'],
    ['cs', 1, 'Vypnout při spuštění 1 aplikaci. Otevře se dál, když ji spustíte sami.'],
    ['cs', 3, 'Vypnout při spuštění 3 aplikace. Otevřou se dál, když je spustíte sami.'],
    ['cs', 5, 'Vypnout při spuštění 5 aplikací. Otevřou se dál, když je spustíte sami.'],
    ['uk', 1, 'Вимкнути автозапуск 1 програми. Вимкнене й далі можна відкривати самому.'],
    ['uk', 3, 'Вимкнути автозапуск 3 програм. Вони й далі відкриватимуться, коли ви запускатимете їх самі.'],
    ['uk', 11, 'Вимкнути автозапуск 11 програм. Вони й далі відкриватимуться, коли ви запускатимете їх самі.'],
    ['uk', 21, 'Вимкнути автозапуск 21 програми. Вимкнене й далі можна відкривати самому.'],
    ['ro', 1, 'Opriți la pornire 1 aplicație. Se deschide în continuare când o porniți dvs.'],
    ['ro', 3, 'Opriți la pornire 3 aplicații. Se deschid în continuare când le porniți dvs.'],
    ['ro', 20, 'Opriți la pornire 20 de aplicații. Se deschid în continuare când le porniți dvs.'],
    ['hu', 1, '1 alkalmazás indításkori megnyitásának kikapcsolása. Továbbra is megnyílik, ha Ön elindítja.'],
    ['hu', 5, '5 alkalmazás indításkori megnyitásának kikapcsolása. Továbbra is megnyílnak, ha Ön elindítja őket.'],
    ['tr', 1, '1 uygulamanın açılışta başlamasını kapatın. Kendiniz başlattığınızda yine açılır.'],
    ['tr', 5, '5 uygulamanın açılışta başlamasını kapatın. Kendiniz başlattığınızda yine açılırlar.'],
    ['de', 1, '1 Programm beim Start ausschalten. Es öffnet sich weiterhin, wenn Sie es selbst starten.'],
  ])('%s with %i chosen reads "%s"', (lang, n, text) => {
    // A finding's title hands over how many items there are; the chosen ones decide the form.
    expect(render(lang, false, A, { count: 9, selected: n })).toBe(text);
  });

  // One text for every form can only read right for one of the numbers.
  it.each(LANGUAGE_CODES.filter((l) => new Intl.PluralRules(l).resolvedOptions().pluralCategories.length > 1))(
    'in %s reads differently for one app and for five',
    (lang) => {
      const one = render(lang, false, A, { count: 9, selected: 1 }).replace('1', 'N');
      const five = render(lang, false, A, { count: 9, selected: 5 }).replace('5', 'N');
      expect(one).not.toBe(five);
    },
  );

  // Keeping every app the finding proposes but one leaves that one chosen.
  it.each([
    ['pl', 'Wyłącz autostart 1 aplikacji. Nadal otworzy się, gdy uruchomisz ją samodzielnie.'],
    ['en', 'Turn off 1 app at start-up. It still opens when you start it yourself.'],
    ['ro', 'Opriți la pornire 1 aplicație. Se deschide în continuare când o porniți dvs.'],
  ])('after keeping all apps but one, in %s reads "%s"', (lang, text) => {
    const item = (i: number) => ({ id: `LA:${i}`, name: `Item ${i}`, publisher: null, enabled: true, class: 'candidate', description: null, can_change: true });
    const report = {
      findings: [
        {
          id: 'startup_many', severity: 'slows_pc', title_key: 'finding.startup_many.title', body_key: 'finding.startup_many.body',
          args: { count: 9, selected: 3 }, recipe_id: 'disable_startup_items', params: { items: ['LA:0', 'LA:1', 'LA:2'] },
        },
      ],
      startup: Array.from({ length: 9 }, (_, i) => item(i)),
      uptime_days: 1,
    } as unknown as TopicReport;
    const [finding] = applyChoices(report, ['LA:0', 'LA:1']).findings;
    expect(render(lang, false, A, finding.args)).toBe(text);
  });
});

describe('texts at the counts that show them', () => {
  // The values every text here may name; the count decides the form.
  const values = (count: number) => ({ count, selected: count, days: count, names: 'Zoom', free: '9 GB', total: '256 GB' });
  const NOTED = 'topic.all.new_apps.noted';
  const OFF = 'topic.slow.startup.already_off';
  const UNDO = 'topic.slow.startup.undo_hint';
  it.each([
    // Ukrainian files 21, 31, 101 with 1: no singular pronoun for them.
    ['uk', false, 'finding.startup_many.action', 1, 'Вимкнути автозапуск 1 програми. Вимкнене й далі можна відкривати самому.'],
    ['uk', false, 'finding.startup_many.action', 21, 'Вимкнути автозапуск 21 програми. Вимкнене й далі можна відкривати самому.'],
    ['uk', false, 'finding.startup_many.action', 31, 'Вимкнути автозапуск 31 програми. Вимкнене й далі можна відкривати самому.'],
    ['uk', false, 'finding.startup_many.action', 3, 'Вимкнути автозапуск 3 програм. Вони й далі відкриватимуться, коли ви запускатимете їх самі.'],
    ['uk', false, 'topic.all.new_apps.body', 1, 'Перевірте, чи ви знаєте 1 нову програму. Якщо не знаєте, видаліть.'],
    ['uk', true, 'topic.all.new_apps.body', 21, 'Перевірте, чи ви знаєте 21 нову програму. Якщо не знаєте, перемістіть у Смітник.'],
    // One app is "it", several are "them".
    ['en', false, NOTED, 1, "Noted. I won't ask about it again."],
    ['en', true, NOTED, 3, "Noted. I won't ask about these again."],
    ['en', false, UNDO, 1, 'You can turn it back on in History.'],
    ['en', false, UNDO, 2, 'You can turn them back on in History.'],
    ['ja', false, NOTED, 1, 'わかりました。今後は確認しません。'],
    ['ja', true, NOTED, 4, 'わかりました。今後は確認しません。'],
    ['da', false, NOTED, 1, 'Noteret. Jeg spørger ikke om det igen.'],
    ['da', true, NOTED, 1, 'Noteret. Jeg spørger ikke om den igen.'],
    ['da', false, NOTED, 2, 'Noteret. Jeg spørger ikke om dem igen.'],
    ['da', false, UNDO, 1, 'Du kan slå den til igen i Historik.'],
    ['da', false, UNDO, 2, 'Du kan slå dem til igen i Historik.'],
    ['sv', true, NOTED, 1, 'Noterat. Jag frågar inte om den igen.'],
    ['sv', false, NOTED, 2, 'Noterat. Jag frågar inte om dem igen.'],
    ['sv', false, OFF, 1, 'Redan avstängd: Zoom'],
    ['sv', false, OFF, 2, 'Redan avstängda: Zoom'],
    ['sv', false, UNDO, 1, 'Du kan slå på den igen i Historik.'],
    ['sv', false, UNDO, 2, 'Du kan slå på dem igen i Historik.'],
    ['uk', false, NOTED, 1, 'Зрозумів. Більше не питатиму про це.'],
    ['uk', false, NOTED, 21, 'Зрозумів. Більше не питатиму про це.'],
    ['uk', false, NOTED, 5, 'Зрозумів. Більше не питатиму про них.'],
    ['uk', false, UNDO, 1, 'Увімкнути знову можна в Історії.'],
    ['uk', false, UNDO, 31, 'Увімкнути знову можна в Історії.'],
    ['uk', false, UNDO, 2, 'Увімкнути їх знову можна в Історії.'],
    ['hu', false, NOTED, 1, 'Rendben. Erről többé nem kérdezek.'],
    ['hu', false, NOTED, 2, 'Rendben. Ezekről többé nem kérdezek.'],
    ['hu', false, OFF, 1, 'Már ki van kapcsolva: Zoom'],
    ['hu', false, OFF, 2, 'Már ki vannak kapcsolva: Zoom'],
    ['hu', false, UNDO, 1, 'Az Előzményekben visszakapcsolhatja.'],
    ['hu', false, UNDO, 2, 'Az Előzményekben visszakapcsolhatja őket.'],
    // French writes "de" between a million and its noun.
    ['fr', false, 'assistant.remaining', 1_000_000, '1\u202f000\u202f000 de messages restants ce mois-ci'],
    ['fr', false, 'topic.slow.lead', 1_000_000, "1\u202f000\u202f000 d'applications démarrent avec Windows."],
    ['fr', true, 'topic.all.new_apps.title', 2_000_000, '2\u202f000\u202f000 de nouvelles apps : Zoom'],
    ['fr', false, 'assistant.remaining', 1000, '1\u202f000 messages restants ce mois-ci'],
    // So do Spanish and Portuguese, and Italian "di"; a thousand takes none.
    ['es', false, 'assistant.remaining', 1_000_000, 'Te quedan 1.000.000 de mensajes este mes'],
    ['es', true, 'topic.all.new_apps.title', 1_000_000, '1.000.000 de apps nuevas: Zoom'],
    ['es', false, 'finding.updates_old.title', 1_000_000, 'Windows lleva 1.000.000 de días sin actualizarse'],
    ['es', false, 'assistant.remaining', 1000, 'Te quedan 1000 mensajes este mes'],
    ['pt-BR', false, 'assistant.remaining', 1_000_000, '1.000.000 de mensagens restantes neste mês'],
    ['pt-BR', true, 'topic.all.new_apps.body', 1_000_000, 'Confira se você conhece estes 1.000.000 de apps. Mova para o Lixo os que não conhecer.'],
    ['pt-BR', false, 'done.lead_all', 1_000_000, 'As 1.000.000 de correções funcionaram.'],
    ['pt-BR', false, 'assistant.remaining', 1000, '1.000 mensagens restantes neste mês'],
    ['it', false, 'assistant.remaining', 1_000_000, '1.000.000 di messaggi rimasti questo mese'],
    ['it', true, 'topic.all.new_apps.title', 1_000_000, '1.000.000 di nuove app: Zoom'],
    ['it', false, 'finding.startup_many.action', 1_000_000, "Disattivare 1.000.000 di app all'avvio. Si aprono comunque quando le avvii tu."],
    ['it', false, 'assistant.remaining', 1000, '1000 messaggi rimasti questo mese'],
    ['hu', false, 'topic.disk.free_of', 1, '256 GB-ból 9 GB szabad'],
    ['ko', true, 'repair.will.disk_check', 1, '디스크 유틸리티의 응급 처치를 읽기 전용 모드로 써서 디스크를 검사할게요. 아무것도 바꾸지 않아요.'],
    ['sv', true, 'repair.will.disk_check', 1, 'Jag kontrollerar disken med Första hjälpen i Skivverktyg i skrivskyddat läge. Inget ändras.'],
    ['da', false, 'recipe.block_notifications.done', 2, 'Slog notifikationer fra for 2 websteder'],
    ['id', false, 'recipe.recycle_copies.done', 3, '3 salinan ekstra dipindahkan ke Keranjang Sampah'],
    ['id', true, 'recipe.recycle_copies.done', 3, '3 salinan ekstra dipindahkan ke Tempat Sampah'],
  ])('in %s on a Mac=%s %s with %i reads "%s"', (lang, mac, key, n, text) => {
    expect(render(lang, mac, key, values(n))).toBe(text);
  });
});

describe('a million of something', () => {
  // After a round million these languages join number and noun with "de",
  // "di" or "d'"; straight after the number only a word that ends the text
  // ("and 1,000,000 more", a badge's "new") or a preposition may follow.
  const MILLION = 1_000_000;
  it.each([
    ['es', /^(de |más$|nuevos$)/],
    ['pt-BR', /^(de |mais$|novos$)/],
    ['it', /^(di |nuovi$|su )/],
    ['fr', /^(de |d'|nouveaux$|sur )/],
  ])('in %s every counted text joins the number to its noun', (lang, follows) => {
    const million = new Intl.NumberFormat(lang).format(MILLION);
    const bare: string[] = [];
    for (const key of PLURAL_KEYS) {
      for (const mac of [false, true]) {
        const text = render(lang, mac, key, { ...counted(key, MILLION), total: 'X' });
        for (const part of text.split(million).slice(1)) {
          if (/^\s+\p{L}/u.test(part) && !follows.test(part.trimStart())) bare.push(`${mac ? 'mac ' : ''}${key}: ${text}`);
        }
      }
    }
    expect(bare).toEqual([]);
  });
});

describe('the new apps card', () => {
  it.each([
    ['ja', false, 1, '新しく入った 1 個のプログラムを知っているか確認してください。知らないものがあれば削除してください。'],
    ['ja', true, 3, '新しく入った 3 個のアプリを知っているか確認してください。知らないものがあればゴミ箱に入れてください。'],
    ['ko', false, 1, '새로 설치된 프로그램 1개를 아는지 확인하세요. 모르는 프로그램이 있으면 제거하세요.'],
    ['ko', true, 3, '새로 설치된 앱 3개를 아는지 확인하세요. 모르는 앱이 있으면 휴지통으로 옮기세요.'],
    ['id', false, 1, 'Pastikan Anda mengenal 1 program baru yang terpasang. Hapus yang tidak Anda kenal.'],
    ['id', true, 3, 'Pastikan Anda mengenal 3 aplikasi baru yang terpasang. Pindahkan yang tidak Anda kenal ke Tempat Sampah.'],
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

describe('ages after a dot', () => {
  it.each([
    [400, 'Películas · de hace 13 meses'],
    [1, 'Películas · de ayer'],
    [0, 'Películas · de hoy'],
    [30, 'Películas · de hace 30 días'],
    [800, 'Películas · de hace 2 años'],
  ])('a Spanish file %i days old reads "%s"', (days, text) => {
    const age = ageText(days);
    const where = render('es', true, 'topic.disk.big.folder.videos', {});
    expect(render('es', true, 'topic.disk.big.where', { where, age: render('es', true, age.key, { count: age.count }) })).toBe(text);
  });

  // These texts follow a name and a "·", so they never start a line.
  const AGES = /^topic\.(disk\.big\.(today|yesterday|days|months|years)|adware\.recent\.(today|yesterday|days_ago))(_\w+)?$/;
  it.each(LANGUAGE_CODES)('in %s start with a small letter', (lang) => {
    const capital = allTexts(lang).filter(([key, text]) => AGES.test(key) && /^\p{Lu}/u.test(text));
    expect(capital).toEqual([]);
  });
});

describe('words of a page', () => {
  it.each([
    ['ko', 'assistant.answered', { title: 'X' }, '도우미가 “X”에 답했어요.'],
    ['ko', 'assistant.not_answered', { title: 'X' }, '도우미가 “X”에 답하지 못했어요.'],
    ['ko', 'assistant.deleted', {}, '대화를 삭제했어요.'],
    ['uk', 'assistant.answered', { title: 'X' }, 'Помічник відповів на «X».'],
    ['uk', 'assistant.not_answered', { title: 'X' }, 'Помічник не зміг відповісти на «X».'],
    ['pl', 'topic.disk.free_of', { free: '9 GB', total: '256 GB' }, 'Wolne: 9 GB z 256 GB'],
  ])('%s %s with %j reads "%s"', (lang, key, values, text) => {
    expect(render(lang, false, key, values)).toBe(text);
  });

  // Korean names the assistant 도우미, as the menu does, and speaks in -요.
  it('Korean keeps one name for the assistant and one register', () => {
    const off = allTexts('ko').filter(([, text]) => /어시스턴트|습니다|십시오/.test(text));
    expect(off).toEqual([]);
  });

  it('Ukrainian names the assistant as the menu does', () => {
    expect(render('uk', false, 'nav.assistant', {})).toBe('Помічник');
    const off = allTexts('uk').filter(([, text]) => /[Аа]систент/.test(text));
    expect(off).toEqual([]);
  });
});
