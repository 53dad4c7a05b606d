import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell, removeShell } from '../test/fakeBridge';
import { draftsStore } from '../store/drafts';
import { navStore } from '../store/nav';
import { playSound } from '../sound';
import { setAssistantApi } from './api';
import { CHATS_MAX, chatsStore, clearChats, removeChat, type SavedChat } from './chats';
import { freshAssistantWorld, leaveAssistantWorld } from './testWorld';
import {
  applyChatFix,
  askDraft,
  chatSession,
  heldChats,
  openAssistant,
  openChat,
  resetChatSession,
  retryConnection,
  sendMessage,
  setBox,
  startNewChat,
} from './session';

vi.mock('../sound', () => ({ playSound: vi.fn() }));

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
let asked: string[];
let bodies: Record<string, unknown>[];
let answers: ((r: Response) => void)[];

beforeEach(() => {
  asked = [];
  bodies = [];
  answers = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      if (url.endsWith('/v1/usage')) return json(200, { remaining: 9 });
      bodies.push(JSON.parse(String(init.body)));
      asked.push(bodies[bodies.length - 1].message as string);
      return new Promise<Response>((r) => answers.push(r));
    }),
  );
  freshAssistantWorld();
});
afterEach(() => {
  vi.unstubAllGlobals();
  leaveAssistantWorld();
});

const settle = () => new Promise((r) => setTimeout(r, 0));
async function answer(n: number, status: number, text = 'ok') {
  await vi.waitFor(() => expect(answers.length).toBeGreaterThan(n));
  answers[n](json(status, { text }));
  await settle();
}
const titles = () => chatsStore.getState().chats.map((c) => [c.title, c.msgs.map((m) => m.from)]);

describe('questions that wait their turn', () => {
  it('are each shown at once and asked once in turn; one deleted meanwhile is never asked', async () => {
    void sendMessage({ text: 'first' });
    await vi.waitFor(() => expect(asked).toEqual(['first']));
    void askDraft('second');
    void askDraft('third');
    expect(chatSession.getState().queued).toHaveLength(2);
    expect(titles()).toEqual([['third', ['user']], ['second', ['user']], ['first', ['user']]]);
    removeChat(chatsStore.getState().chats.find((c) => c.title === 'second')!.id);
    await answer(0, 200);
    await answer(1, 200);
    expect(asked).toEqual(['first', 'third']);
    expect(titles()).toEqual([['third', ['user', 'assistant']], ['first', ['user', 'assistant']]]);
    expect(chatSession.getState().queued).toEqual([]);
  });

  it('are written before the install key comes, a question from Home gets its own conversation, and each is asked once over its own history', async () => {
    let key: string | null = null;
    let registered!: () => void;
    setAssistantApi({
      installKey: () => key,
      ensureInstallKey: () => (key ? Promise.resolve('ok') : new Promise<'ok'>((r) => (registered = () => ((key = 'KEY'), r('ok'))))),
    });
    void sendMessage({ text: 'first' });
    void askDraft('from Home');
    await settle();
    expect(asked).toEqual([]);
    expect(titles()).toEqual([['from Home', ['user']], ['first', ['user']]]);
    registered();
    await answer(0, 200, 'one');
    await answer(1, 200, 'two');
    expect(asked).toEqual(['first', 'from Home']);
    expect(bodies.map((b) => b.history)).toEqual([[], []]);
    expect(titles()).toEqual([['from Home', ['user', 'assistant']], ['first', ['user', 'assistant']]]);
  });
});

describe('questions the service refused', () => {
  const held = () => heldChats().map((c) => c.title);

  it('are each kept with their conversation and a notice, block nothing, survive a reload, and all go again on Try again', async () => {
    void sendMessage({ text: 'refused one' });
    await answer(0, 401);
    expect(held()).toEqual(['refused one']);
    startNewChat();
    void sendMessage({ text: 'refused two', followup: 'not_helped' });
    await answer(1, 401);
    // A question from Home meanwhile is asked at once, not behind the held ones.
    void askDraft('later');
    await answer(2, 200, 'answered');
    expect(held()).toEqual(['refused two', 'refused one']);
    expect(titles()).toEqual([['later', ['user', 'assistant']], ['refused two', ['user', 'notice']], ['refused one', ['user', 'notice']]]);

    // A restart keeps each held question with its own notice.
    chatsStore.getState().reload();
    resetChatSession();
    expect(held()).toEqual(['refused two', 'refused one']);
    openChat(chatsStore.getState().chats.find((c) => c.title === 'refused one')!.id);
    expect(chatSession.getState().convs[chatSession.getState().current].map((m) => (m.from === 'notice' ? m.kind : m.from))).toEqual(['user', 'unreachable']);

    const retried = retryConnection();
    await answer(3, 200, 'one back');
    await retried;
    await answer(4, 200, 'two back');
    expect(asked).toEqual(['refused one', 'refused two', 'later', 'refused one', 'refused two']);
    expect(bodies.slice(3).map((b) => [b.history, b.followup])).toEqual([[[], undefined], [[], 'not_helped']]);
    expect(held()).toEqual([]);
    expect(titles().map(([t, m]) => [t, m])).toEqual([
      ['refused two', ['user', 'assistant']],
      ['refused one', ['user', 'assistant']],
      ['later', ['user', 'assistant']],
    ]);
  });

  it('keep the reason of the last notice through a reload; only an answer really on its way reads as lost', async () => {
    for (const [n, status, text] of [[0, 429, 'over the limit'], [1, 500, 'broken']] as const) {
      startNewChat();
      void sendMessage({ text });
      await answer(n, status);
    }
    setAssistantApi({ installKey: () => null, ensureInstallKey: async () => 'offline' });
    startNewChat();
    await sendMessage({ text: 'no internet' });
    setAssistantApi({ installKey: () => 'KEY', ensureInstallKey: async () => 'ok' });
    startNewChat();
    void sendMessage({ text: 'on its way' });
    await settle();
    chatsStore.getState().reload();
    resetChatSession();
    const shown = (title: string) => {
      openChat(chatsStore.getState().chats.find((c) => c.title === title)!.id);
      return chatSession.getState().convs[chatSession.getState().current].map((m) => (m.from === 'notice' ? m.kind : m.from));
    };
    expect(['over the limit', 'broken', 'no internet', 'on its way'].map(shown)).toEqual([
      ['user', 'limit'],
      ['user', 'error'],
      ['user', 'offline'],
      ['user', 'timeout'],
    ]);
  });
});

describe('a fix the assistant proposed', () => {
  const fix = { request: { finding_id: 'assistant', recipe_id: 'flush_dns', params: {} }, explanation: '', changes: ['x'] };

  it('is applied once however often it is pressed, and its outcome opens when the owner comes back', async () => {
    let done!: () => void;
    const shell = installShell().answer(
      'apply_fixes',
      () => new Promise((r) => (done = () => r({ outcomes: [{ recipe_id: 'flush_dns', ok: true, changed: [] }], restore_point: false }))),
    );
    void applyChatFix(fix);
    navStore.getState().go('home');
    void applyChatFix({ ...fix });
    expect(chatSession.getState().fixing).toBe(fix);
    done();
    await settle();
    expect([shell.names().filter((n) => n === 'apply_fixes').length, chatSession.getState().fixing, navStore.getState().screen]).toEqual([1, null, 'home']);
    navStore.getState().go('assistant');
    openAssistant();
    expect(navStore.getState().screen).toBe('done');
    expect(navStore.getState().outcomes.map((o) => o.recipe_id)).toEqual(['flush_dns']);
    removeShell();
  });
});

describe('answers out of sight', () => {
  it.each([
    ['a reply', 'another conversation', 200, 'The assistant answered “printer jams”.', 'message'],
    ['a refusal', 'another conversation', 500, "The assistant couldn't answer “printer jams”.", 'error'],
    ['a reply', 'the home screen', 200, 'The assistant answered “printer jams”.', 'message'],
    ['the monthly limit', 'the home screen', 429, "The assistant couldn't answer “printer jams”.", 'error'],
    ['an unreachable service', 'the home screen', 401, "The assistant couldn't answer “printer jams”.", 'error'],
  ] as const)('%s while the owner is on %s is said and heard the same way', async (_, where, status, said, sound) => {
    vi.useFakeTimers({ toFake: ['setTimeout'], shouldAdvanceTime: true });
    try {
      void sendMessage({ text: 'printer jams' });
      await vi.waitFor(() => expect(answers).toHaveLength(1));
      if (where === 'the home screen') navStore.getState().go('home');
      else startNewChat();
      vi.mocked(playSound).mockClear();
      answers[0](json(status, { text: 'ok' }));
      await vi.waitFor(() => expect(chatsStore.getState().chats[0].msgs).toHaveLength(2));
      await vi.advanceTimersByTimeAsync(100);
      expect(document.getElementById('kolvex-announcer')?.textContent).toBe(said);
      expect(vi.mocked(playSound).mock.calls).toEqual([[sound]]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('are announced when their conversation is not the one open, and left to the log when it is', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'], shouldAdvanceTime: true });
    try {
      void sendMessage({ text: 'printer jams' });
      await vi.waitFor(() => expect(answers).toHaveLength(1));
      startNewChat();
      answers[0](json(200, { text: 'ok' }));
      await vi.waitFor(() => expect(chatsStore.getState().chats[0].msgs).toHaveLength(2));
      await vi.advanceTimersByTimeAsync(100);
      expect(document.getElementById('kolvex-announcer')?.textContent).toBe('The assistant answered “printer jams”.');
      document.getElementById('kolvex-announcer')!.textContent = '';
      void sendMessage({ text: 'scanner too' });
      await answer(1, 200);
      await vi.advanceTimersByTimeAsync(100);
      expect(document.getElementById('kolvex-announcer')?.textContent).toBe('');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the question box of each conversation', () => {
  it('keeps its text per conversation, cut to 2,000 characters, and drops it with a conversation deleted or left empty', async () => {
    setBox('x'.repeat(2100));
    setBox((typed) => `${typed}y`);
    expect(chatSession.getState().boxes[chatSession.getState().current]).toBe('x'.repeat(2000));
    setBox('');
    void sendMessage({ text: 'asked' });
    await answer(0, 200);
    const first = chatSession.getState().current;
    setBox('half a thought');
    startNewChat();
    // The text of a new, still empty conversation comes back with "New conversation".
    setBox('kept with its empty conversation');
    const blank = chatSession.getState().current;
    openChat(first);
    expect(chatSession.getState().boxes).toEqual({ [first]: 'half a thought', [blank]: 'kept with its empty conversation' });
    startNewChat();
    expect([chatSession.getState().current, chatSession.getState().boxes[blank]]).toEqual([blank, 'kept with its empty conversation']);
    // A question from Home does not take it over.
    void askDraft('from Home');
    await answer(1, 200);
    expect(chatSession.getState().current).not.toBe(blank);
    expect(startNewChat()).toBe(true);
    expect(chatSession.getState().current).toBe(blank);
    // Emptied and left, it goes like any empty conversation.
    setBox('');
    openChat(first);
    expect(chatSession.getState().convs[blank]).toBeUndefined();
    removeChat(first);
    expect(chatSession.getState().boxes).toEqual({});
  });

  it.each([
    ['left for an older one', true],
    ['still open', false],
  ])('keeps every unsent text through a restart, and opens on the new conversation %s with its text', async (_, leave) => {
    void sendMessage({ text: 'asked' });
    await answer(0, 200);
    const older = chatSession.getState().current;
    setBox('half a thought');
    startNewChat();
    const blank = chatSession.getState().current;
    setBox('the new one');
    if (leave) openChat(older);
    // Another page start: the stores read back what storage holds.
    draftsStore.getState().reload();
    chatsStore.getState().reload();
    resetChatSession();
    const s = chatSession.getState();
    expect([s.current, s.boxes]).toEqual([blank, { [older]: 'half a thought', [blank]: 'the new one' }]);
    openChat(older);
    expect(chatSession.getState().boxes[chatSession.getState().current]).toBe('half a thought');
    // Sent, it is gone for good: a later start finds the box empty.
    setBox('');
    draftsStore.getState().reload();
    resetChatSession();
    expect(chatSession.getState().boxes).toEqual({ [blank]: 'the new one' });
  });
});

describe('the unsent text of a conversation that goes', () => {
  const saved = (id: string, at: number): SavedChat => ({ id, title: id, at, msgs: [{ from: 'user', text: id }] });
  // Another start of the page: every store reads back what storage holds.
  const restart = () => {
    draftsStore.getState().reload();
    chatsStore.getState().reload();
    resetChatSession();
  };
  const storedDrafts = () => JSON.parse(localStorage.getItem('kolvex.drafts') ?? 'null')?.state;

  it.each([
    ['deleted for good', () => removeChat('cgone')],
    ['cleared in the settings', () => clearChats()],
    ['pushed out by the 31st saved', () => void sendMessage({ text: 'the newest' })],
  ])('goes with it when %s, though not opened since the page started, and never comes back', async (_, go) => {
    // The one to go is the oldest of a full list, and has text left in its box at an earlier start.
    const list = Array.from({ length: CHATS_MAX }, (_, i) => saved(i === CHATS_MAX - 1 ? 'cgone' : `ckept${i}`, 1000 - i));
    chatsStore.getState().set({ chats: list });
    draftsStore.getState().set({ chats: { cgone: 'never sent, then deleted', ckept0: 'still wanted' }, blank: null });
    restart();
    expect(chatSession.getState().boxes).toEqual({ cgone: 'never sent, then deleted', ckept0: 'still wanted' });
    expect(chatSession.getState().convs.cgone).toBeUndefined();
    go();
    await settle();
    expect(chatsStore.getState().chats.some((c) => c.id === 'cgone')).toBe(false);
    expect(storedDrafts().chats.cgone).toBeUndefined();
    expect(chatSession.getState().boxes.cgone).toBeUndefined();
    restart();
    const s = chatSession.getState();
    expect([s.current === 'cgone', s.boxes.cgone, Object.values(storedDrafts().chats).includes('never sent, then deleted')]).toEqual([false, undefined, false]);
  });

  it('is dropped when read if its conversation is gone; the new conversation kept with its text opens, cut to 2,000 characters', () => {
    chatsStore.getState().set({ chats: [saved('csaved', 1)] });
    // As an earlier version left it: text of a conversation deleted meanwhile, beside a new one's.
    localStorage.setItem(
      'kolvex.drafts',
      JSON.stringify({ state: { texts: {}, chats: { cdeleted: 'from a deleted one', cnew: 'y'.repeat(3_000_000), csaved: 'kept' }, blank: 'cnew' }, version: 0 }),
    );
    restart();
    const s = chatSession.getState();
    expect([s.current, s.boxes]).toEqual(['cnew', { cnew: 'y'.repeat(2000), csaved: 'kept' }]);
    expect(storedDrafts()).toEqual({ texts: {}, chats: { cnew: 'y'.repeat(2000), csaved: 'kept' }, blank: 'cnew' });

    // Without a new conversation named, no stray text opens one.
    localStorage.setItem('kolvex.drafts', JSON.stringify({ state: { texts: {}, chats: { cdeleted: 'from a deleted one' }, blank: null }, version: 0 }));
    restart();
    expect([chatSession.getState().current === 'cdeleted', chatSession.getState().boxes, storedDrafts().chats]).toEqual([false, {}, {}]);
  });
});
