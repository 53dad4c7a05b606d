import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { storageMigration } from './migration';
import { createPersistedStore } from './persist';
import { PREFS_KEY, defaultPrefs, loadPrefs, prefsStore, reloadPrefs } from './prefs';
import { LASTCHECK_KEY, initialNav, navStore, readLastCheck } from './nav';
import { applyPrefs, prefersReducedMotion } from './applyPrefs';
import { BOX_MAX, clearDraft, draftsStore, readDraft, resetDrafts, setDraft } from './drafts';
import { HOME_ASK_DRAFT } from '../home/HomeScreen';
import { HELP_TEXT_DRAFT } from '../family/FamilyScreen';
import { JOIN_CODE_DRAFT } from '../family/joinLink';
import { createI18n } from '../i18n';
import { playSound, resetSoundForTests, testTone } from '../sound';

const DAY = 86_400_000;
const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null');
const store = (state: object, version = 0) => JSON.stringify({ state, version });

describe('storage migration', () => {
  it('copies absent keys unchanged and marks itself done', () => {
    localStorage.setItem('vrn.prefs', '{"state":{"sound":false},"version":0}');
    localStorage.setItem('vrn.update.skip', '1.0');
    storageMigration();
    expect(localStorage.getItem('kolvex.prefs')).toBe('{"state":{"sound":false},"version":0}');
    expect(localStorage.getItem('kolvex.update.skip')).toBeNull();
    expect(localStorage.getItem('vrn.prefs')).not.toBeNull();
    expect(localStorage.getItem('kolvex.migrated.vrn')).toBe('1');
  });

  it('keeps the newer trend samples and adds older ones only for days the newer store lacks', () => {
    localStorage.setItem('vrn.trends', store({ samples: [{ at: 1 * DAY + 5, free: 1 }, { at: 2 * DAY + 5, free: 2 }, { at: 'x' }], alerts: 'old' }));
    localStorage.setItem('kolvex.trends', store({ samples: [{ at: 2 * DAY + 9, free: 20 }, { at: 3 * DAY, free: 30 }], alerts: 'new' }));
    storageMigration();
    expect(stored('kolvex.trends')).toEqual({
      state: { samples: [{ at: 1 * DAY + 5, free: 1 }, { at: 2 * DAY + 9, free: 20 }, { at: 3 * DAY, free: 30 }], alerts: 'new' },
      version: 0,
    });
  });

  it.each(['trends', 'health', 'chats'])('keeps the older %s text whole when the newer has no state', (name) => {
    localStorage.setItem(`vrn.${name}`, store({ a: 1 }));
    localStorage.setItem(`kolvex.${name}`, 'not json');
    storageMigration();
    expect(localStorage.getItem(`kolvex.${name}`)).toBe(store({ a: 1 }));
  });

  it('merges health area by area, the later record winning', () => {
    localStorage.setItem('vrn.health', store({ areas: { disk: { state: 'bad', at: 50 }, sound: { state: 'ok', at: 9 }, print: { state: 'warn' } } }));
    localStorage.setItem('kolvex.health', store({ areas: { disk: { state: 'ok', at: 40 }, sound: { state: 'warn', at: 9 }, print: { state: 'ok', at: 1 }, slow: { state: 'ok', at: 1 } } }));
    storageMigration();
    expect(stored('kolvex.health').state.areas).toEqual({
      disk: { state: 'bad', at: 50 },
      sound: { state: 'warn', at: 9 },
      print: { state: 'ok', at: 1 },
      slow: { state: 'ok', at: 1 },
    });
  });

  it('keeps the 30 newest of 20 older and 20 newer conversations', () => {
    const conv = (id: string, at: number) => ({ id, at, messages: [] });
    const older = Array.from({ length: 20 }, (_, i) => conv(`o${i}`, i * 2));
    const newer = Array.from({ length: 20 }, (_, i) => conv(`n${i}`, i * 2 + 1));
    localStorage.setItem('vrn.chats', store({ chats: older }, 1));
    localStorage.setItem('kolvex.chats', store({ chats: [...newer, conv('o3', 1000)] }, 1));
    storageMigration();
    const chats = stored('kolvex.chats').state.chats as { id: string; at: number }[];
    expect(chats).toHaveLength(30);
    expect(chats[0]).toEqual(conv('o3', 1000));
    expect(chats.map((c) => c.at)).toEqual([...chats.map((c) => c.at)].sort((a, b) => b - a));
    expect(chats.filter((c) => c.id === 'o3')).toHaveLength(1);
    expect(stored('kolvex.chats').version).toBe(1);
  });

  it.each([
    ['{"at":9,"found":1}', '{"at":5,"found":2}', '{"at":9,"found":1}'],
    ['{"at":5,"found":1}', '{"at":5,"found":2}', '{"at":5,"found":2}'],
    ['{"at":5,"found":1}', 'garbage', '{"at":5,"found":1}'],
  ])('lastcheck: older %s, newer %s gives %s', (older, newer, result) => {
    localStorage.setItem('vrn.lastcheck', older);
    localStorage.setItem('kolvex.lastcheck', newer);
    storageMigration();
    expect(localStorage.getItem('kolvex.lastcheck')).toBe(result);
  });

  it.each([
    ['1', '', '1'],
    ['', '1', '1'],
  ])('trayHintShown: older %j, newer %j gives %j', (older, newer, result) => {
    localStorage.setItem('vrn.trayHintShown', older);
    localStorage.setItem('kolvex.trayHintShown', newer);
    storageMigration();
    expect(localStorage.getItem('kolvex.trayHintShown')).toBe(result);
  });

  it('changes nothing on a second start', () => {
    localStorage.setItem('vrn.signedin', 'old');
    storageMigration();
    localStorage.setItem('vrn.signedin', 'changed');
    localStorage.removeItem('kolvex.signedin');
    storageMigration();
    expect(localStorage.getItem('kolvex.signedin')).toBeNull();
  });

  it('runs again at the next start after a failure, without the marker', () => {
    localStorage.setItem('vrn.prefs', store({ sound: false }));
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    storageMigration();
    setItem.mockRestore();
    expect(localStorage.getItem('kolvex.migrated.vrn')).toBeNull();
    storageMigration();
    expect(localStorage.getItem('kolvex.prefs')).toBe(store({ sound: false }));
  });
});

describe('preferences', () => {
  beforeEach(() => reloadPrefs());

  it('writes the whole record as {state, version} after every change', () => {
    prefsStore.getState().set({ theme: 'dark', language: 'de' });
    expect(stored(PREFS_KEY)).toEqual({ state: { ...defaultPrefs, theme: 'dark', language: 'de' }, version: 0 });
  });

  it('lays stored fields over the defaults; corrupt fields read as their defaults', () => {
    localStorage.setItem(PREFS_KEY, store({ sound: false, theme: 'neon', language: 'xx', voiceGain: 'loud', knownApps: ['A', 3], onboarded: true }));
    expect(loadPrefs()).toEqual({ ...defaultPrefs, sound: false, onboarded: true });
  });

  it.each(['{', '"text"', 'null', '{"state":[1]}', '[]'])('reads %s as the defaults', (text) => {
    localStorage.setItem(PREFS_KEY, text);
    expect(loadPrefs()).toEqual(defaultPrefs);
  });

  it('keeps working in memory when storage cannot be written or read', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(() => prefsStore.getState().set({ motion: false })).not.toThrow();
    expect(prefsStore.getState().motion).toBe(false);
    expect(loadPrefs()).toEqual(defaultPrefs);
  });
});

describe('persisted stores', () => {
  it('write their version with the whole record and read back field by field', () => {
    const chats = createPersistedStore('kolvex.t', { chats: [] as string[], open: null as string | null }, { version: 1 });
    chats.getState().set({ chats: ['a'] });
    expect(stored('kolvex.t')).toEqual({ state: { chats: ['a'], open: null }, version: 1 });
    localStorage.setItem('kolvex.t', store({ open: 'x', chats: 'oops' }, 1));
    chats.getState().reload();
    expect([chats.getState().chats, chats.getState().open]).toEqual([[], 'x']);
  });
});

describe('navigation', () => {
  beforeEach(() => navStore.setState(initialNav()));
  const nav = () => navStore.getState();

  it('go: the current screen changes nothing, a root screen empties the trail', () => {
    const before = nav();
    nav().go('home');
    expect(nav()).toBe(before);
    nav().go('repair');
    nav().go('network');
    nav().go('settings');
    expect([nav().screen, nav().trail]).toEqual(['settings', []]);
  });

  it('going from A through B, C to B again leaves the trail [A]', () => {
    nav().go('network');
    nav().go('repair');
    nav().go('family');
    nav().go('repair');
    expect([nav().screen, nav().trail]).toEqual(['repair', ['home', 'network']]);
    navStore.setState(initialNav());
    navStore.setState({ screen: 'network' });
    nav().go('repair');
    nav().go('family');
    nav().go('repair');
    expect(nav().trail).toEqual(['network']);
  });

  it('keeps at most 8 screens to go back to', () => {
    for (let i = 0; i < 10; i++) {
      nav().openRepair(String(i));
      nav().check('disk');
    }
    expect(nav().trail).toEqual(['topic', 'repair', 'topic', 'repair', 'topic', 'repair', 'topic', 'repair']);
    expect(nav().trail).toHaveLength(8);
  });

  it('back shows the last trail entry, and home when the trail is empty', () => {
    nav().go('network');
    nav().openRepair('print');
    nav().back();
    expect([nav().screen, nav().trail]).toEqual(['network', ['home']]);
    nav().back();
    nav().back();
    expect([nav().screen, nav().trail]).toEqual(['home', []]);
  });

  it.each([
    ['check twice adds the topic screen once', () => (nav().check('disk'), nav().check('slow')), 'topic', ['home']],
    ['openFamily twice', () => (nav().openFamily('add'), nav().openFamily()), 'family', ['home']],
    ['openNotices', () => (nav().go('network'), nav().openNotices()), 'notices', []],
    ['ask', () => (nav().go('network'), nav().ask('why?')), 'assistant', []],
  ] as const)('%s', (_, act, screen, trail) => {
    act();
    expect([nav().screen, nav().trail]).toEqual([screen, trail]);
  });

  it('openAccount asks for the account tab with a growing n', () => {
    nav().openAccount();
    nav().openAccount();
    expect(nav().settingsAsk).toEqual({ tab: 'account', n: 2 });
  });

  it('showDone keeps the outcomes and the restore point', () => {
    nav().go('network');
    nav().showDone({ outcomes: [], restore_point: true });
    expect([nav().screen, nav().trail, nav().restorePoint]).toEqual(['done', [], true]);
  });

  it.each([
    [{ at: 5, found: 2, important: 3 }, { at: 5, found: 2 }],
    [{ at: 5, found: 2, important: 2 }, { at: 5, found: 2, important: 2 }],
    [{ at: 0, found: 1 }, null],
    [{ at: 5, found: -1 }, null],
    [{ at: '5', found: 1 }, null],
    ['text', null],
  ])('reads a stored last check %j as %j', (value, expected) => {
    expect(readLastCheck(value)).toEqual(expected);
  });

  it('writes the last check back when it changes', () => {
    navStore.setState({ lastCheck: { at: 7, found: 0 } });
    expect(stored(LASTCHECK_KEY)).toEqual({ at: 7, found: 0 });
    localStorage.setItem(LASTCHECK_KEY, '{"at":0}');
    expect(initialNav().lastCheck).toBeNull();
  });
});

describe('applying preferences', () => {
  it.each([
    [{ motion: false, theme: 'dark', language: 'en' }, 'off', 'dark'],
    [{ motion: true, theme: 'system', language: 'en' }, null, null],
    [{ motion: true, theme: 'light', language: 'en' }, null, 'light'],
  ] as const)('%j', (prefs, motion, theme) => {
    const root = document.createElement('html');
    applyPrefs(prefs, createI18n({ language: 'en' }), root);
    expect([root.getAttribute('data-motion'), root.getAttribute('data-theme')]).toEqual([motion, theme]);
    expect(prefersReducedMotion(root)).toBe(motion === 'off');
  });

  it('switches the catalogue to the chosen language and back to the detected one', async () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['fr-CA']);
    const inst = createI18n({ language: 'en' });
    const root = document.createElement('html');
    await applyPrefs({ motion: true, theme: 'system', language: 'de' }, inst, root);
    expect([inst.language, root.lang, inst.t('settings.title')]).toEqual(['de', 'de', 'Einstellungen']);
    await applyPrefs({ motion: true, theme: 'system', language: null }, inst, root);
    expect([inst.language, root.lang, inst.t('settings.title')]).toEqual(['fr', 'fr', 'Réglages']);
  });

  it('lets a later choice overtake a language still loading, also a return to the one shown', async () => {
    const inst = createI18n({ language: 'en' });
    const root = document.createElement('html');
    const first = applyPrefs({ motion: true, theme: 'system', language: 'ja' }, inst, root);
    const second = applyPrefs({ motion: true, theme: 'system', language: 'en' }, inst, root);
    await Promise.all([first, second]);
    expect([inst.language, root.lang, inst.t('settings.title')]).toEqual(['en', 'en', 'Settings']);
    const third = applyPrefs({ motion: true, theme: 'system', language: 'ko' }, inst, root);
    await applyPrefs({ motion: true, theme: 'system', language: 'pl' }, inst, root);
    await third;
    expect([inst.language, inst.t('settings.title')]).toEqual(['pl', 'Ustawienia']);
  });
});

describe('sounds', () => {
  class FakeParam {
    calls: string[] = [];
    value = 0;
    setValueAtTime(v: number) { this.calls.push(`set ${v}`); }
    linearRampToValueAtTime(v: number) { this.calls.push(`lin ${v}`); }
    exponentialRampToValueAtTime(v: number) { this.calls.push(`exp ${v}`); }
  }
  let oscillators: { freq: number; start: number; stop: number }[];
  let gains: FakeParam[];
  let suspended: number;
  class FakeContext {
    state = 'running';
    currentTime = 10;
    destination = {};
    createOscillator() {
      const o = { type: '', frequency: { value: 0 }, connect() {}, start: (t: number) => (rec.start = t), stop: (t: number) => (rec.stop = t) };
      const rec = { freq: 0, start: 0, stop: 0 };
      oscillators.push(rec);
      return new Proxy(o, { set: (t, k, v) => ((t as Record<string, unknown>)[k as string] = v, true), get: (t, k) => (k === 'frequency' ? { set value(v: number) { rec.freq = v; } } : (t as Record<string, unknown>)[k as string]) });
    }
    createGain() {
      const g = new FakeParam();
      gains.push(g);
      return { gain: g, connect() {} };
    }
    resume() { return Promise.resolve(); }
    suspend() { suspended++; return Promise.resolve(); }
  }

  beforeEach(() => {
    oscillators = [];
    gains = [];
    suspended = 0;
    resetSoundForTests();
    vi.stubGlobal('AudioContext', FakeContext);
    vi.useFakeTimers();
    reloadPrefs();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('plays the tones of a sound with their peak gain, then suspends the context', () => {
    playSound('error');
    expect(oscillators.map((o) => o.freq)).toEqual([440, 370]);
    expect(oscillators[1].start).toBeCloseTo(10.01 + 0.12);
    expect(oscillators[1].stop).toBeCloseTo(10.01 + 0.12 + 0.26 + 0.02);
    expect(gains[0].calls).toEqual(['set 0', 'lin 0.05', 'exp 0.0001']);
    vi.advanceTimersByTime(1000);
    expect(suspended).toBe(1);
  });

  it('is silent while sounds are off, but the test tone still plays, louder', () => {
    prefsStore.getState().set({ sound: false });
    playSound('tap');
    expect(oscillators).toHaveLength(0);
    testTone();
    expect(oscillators.map((o) => o.freq)).toEqual([784, 988, 1319]);
    expect(gains[0].calls).toContain('lin 0.25');
  });

  it('stays quiet without an audio facility', () => {
    vi.stubGlobal('AudioContext', undefined);
    expect(() => playSound('tap')).not.toThrow();
  });
});

describe('drafts', () => {
  beforeEach(() => resetDrafts());

  it('keep an emptied box apart from one never typed into, and forget only the text that was sent', () => {
    expect(readDraft('box')).toBeUndefined();
    setDraft('box', '');
    expect(readDraft('box')).toBe('');
    setDraft('box', 'the printer');
    setDraft('box', (typed) => `${typed} is stuck`);
    // Typed on while it was on its way: what was typed stays.
    clearDraft('box', 'the printer');
    expect(readDraft('box')).toBe('the printer is stuck');
    clearDraft('box', 'the printer is stuck');
    expect(readDraft('box')).toBeUndefined();
    setDraft('other', 'x');
    clearDraft('other');
    expect(draftsStore.getState().texts).toEqual({});
  });

  it('come back as left after a restart, and a damaged stored entry costs only itself', () => {
    setDraft('home.ask', 'The mouse is sl');
    setDraft('family.code', '');
    draftsStore.getState().reload();
    expect(readDraft('home.ask')).toBe('The mouse is sl');
    expect(readDraft('family.code')).toBe('');
    clearDraft('home.ask', 'The mouse is sl');
    draftsStore.getState().reload();
    expect(readDraft('home.ask')).toBeUndefined();

    localStorage.setItem(
      'kolvex.drafts',
      JSON.stringify({ state: { texts: { a: 'kept', b: 7, c: null }, chats: ['not', 'a', 'map'], blank: 3 }, version: 0 }),
    );
    draftsStore.getState().reload();
    const { texts, chats, blank } = draftsStore.getState();
    expect([texts, chats, blank]).toEqual([{ a: 'kept' }, {}, null]);
  });

  it('read back cut to the most each box takes, so a damaged record of megabytes costs nothing', () => {
    expect([BOX_MAX[HOME_ASK_DRAFT], BOX_MAX[HELP_TEXT_DRAFT], BOX_MAX[JOIN_CODE_DRAFT]]).toEqual([2000, 280, 12]);
    const huge = 'x'.repeat(500_000);
    const texts = { [HOME_ASK_DRAFT]: huge, [HELP_TEXT_DRAFT]: huge, [JOIN_CODE_DRAFT]: huge, 'some.other': huge, short: 'as typed' };
    localStorage.setItem('kolvex.drafts', JSON.stringify({ state: { texts, chats: { c1: huge }, blank: 'c1' }, version: 0 }));
    draftsStore.getState().reload();
    const lengths = (m: Record<string, string>) => Object.fromEntries(Object.entries(m).map(([k, v]) => [k, v.length]));
    expect(lengths(draftsStore.getState().texts)).toEqual({ [HOME_ASK_DRAFT]: 2000, [HELP_TEXT_DRAFT]: 280, [JOIN_CODE_DRAFT]: 12, 'some.other': 2000, short: 8 });
    expect(lengths(draftsStore.getState().chats)).toEqual({ c1: 2000 });
  });
});
