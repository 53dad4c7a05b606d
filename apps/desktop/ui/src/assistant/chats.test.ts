import { beforeEach, describe, expect, it } from 'vitest';
import { sampleReply } from './client';
import { acceptableImage, scaledSize } from './image';
import { draftsStore } from '../store/drafts';
import { archiveChat, chatTitle, chatsStore, clearChats, newChatId, removeChat, saveChat } from './chats';
import { chatTime } from './PastChats';
import type { ChatMessage } from './types';

const user = (text: string): ChatMessage => ({ from: 'user', text });

describe('saved conversations', () => {
  beforeEach(() => chatsStore.getState().set({ chats: [] }));

  it('stores newest first without notices or fix proposals, and keeps 30', () => {
    for (let i = 0; i < 31; i++) saveChat(`c${i}`, [user(`q${i}`)], i);
    let chats = chatsStore.getState().chats;
    expect(chats).toHaveLength(30);
    expect(chats[0].id).toBe('c30');
    expect(chats.some((c) => c.id === 'c0')).toBe(false);

    saveChat('c5', [user('again'), { from: 'notice', kind: 'error', retry: 'again' }, { from: 'assistant', reply: sampleReply('en') }], 99);
    chats = chatsStore.getState().chats;
    expect(chats[0]).toMatchObject({ id: 'c5', title: 'again', at: 99 });
    expect(chats[0].msgs.map((m) => m.from)).toEqual(['user', 'assistant']);
    expect(chats[0].msgs[1].from === 'assistant' && chats[0].msgs[1].reply.fixes).toEqual([]);
    expect(chats.filter((c) => c.id === 'c5')).toHaveLength(1);

    const stored = JSON.parse(localStorage.getItem('kolvex.chats')!);
    expect(stored.version).toBe(1);
    expect(stored.state.chats[0].id).toBe('c5');
  });

  it('saves nothing without a user message and keeps the archive mark', () => {
    saveChat('n', [{ from: 'notice', kind: 'offline', retry: 'x' }, { from: 'local', text: 'hi' }]);
    expect(chatsStore.getState().chats).toEqual([]);
    saveChat('a', [user('one')]);
    archiveChat('a', true);
    saveChat('a', [user('one'), user('two')]);
    expect(chatsStore.getState().chats[0].archived).toBe(true);
    archiveChat('a', false);
    expect('archived' in chatsStore.getState().chats[0]).toBe(false);
    removeChat('a');
    expect(chatsStore.getState().chats).toEqual([]);
  });

  it('adds a late answer only to an entry that still exists, and drops an entry left without a question', () => {
    expect(saveChat('gone', [user('q'), { from: 'local', text: 'a' }], 1, { create: false })).toBe(false);
    expect(chatsStore.getState().chats).toEqual([]);
    saveChat('k', [user('q')], 1);
    expect(saveChat('k', [user('q'), { from: 'local', text: 'a' }], 2, { create: false })).toBe(true);
    expect(chatsStore.getState().chats[0].msgs).toHaveLength(2);
    saveChat('k', [{ from: 'notice', kind: 'error', retry: 'q' }], 3);
    expect(chatsStore.getState().chats).toEqual([]);
  });

  it('keeps a notice only while it ends its conversation, so a reload knows what became of the last question', () => {
    const limit: ChatMessage = { from: 'notice', kind: 'limit', retry: 'q2' };
    saveChat('n', [user('q1'), { from: 'notice', kind: 'offline', retry: 'q1' }, user('q2'), limit]);
    expect(chatsStore.getState().chats[0].msgs).toEqual([user('q1'), user('q2'), limit]);
    chatsStore.getState().reload();
    expect(chatsStore.getState().chats[0].msgs).toEqual([user('q1'), user('q2'), limit]);
  });

  it('reads a list written before notices were kept, and leaves out only what is damaged', () => {
    const reply = { text: 'Restart the router.', diagnosis: [], nextCheck: 'internet', fixes: [], steps: [], quickReplies: [], pages: ['network_settings'], software: [], needsMoreInfo: false, remaining: 3 };
    localStorage.setItem(
      'kolvex.chats',
      JSON.stringify({
        version: 1,
        state: {
          chats: [
            // As an earlier version saved it, its last question still awaited.
            { id: 'old', title: 'wifi drops', at: 5, archived: true, msgs: [user('wifi drops'), { from: 'assistant', reply }, user('still')] },
            { id: 'bad', title: 'x', at: 'yesterday', msgs: [user('x')] },
            { id: 'parts', title: 'y', at: 4, msgs: [user('y'), { from: 'notice', kind: 'exploded', retry: 'y' }, { from: 'assistant', reply: { text: 'short', pages: ['nowhere', 7] } }, 'junk'] },
            { id: 'empty', title: 'z', at: 3, msgs: [{ from: 'local', text: 'hi' }] },
          ],
        },
      }),
    );
    chatsStore.getState().reload();
    const chats = chatsStore.getState().chats;
    expect(chats.map((c) => [c.id, c.msgs.length, c.archived ?? false])).toEqual([['old', 3, true], ['parts', 2, false]]);
    expect(chats[0].msgs[1]).toEqual({ from: 'assistant', reply });
    expect(chats[1].msgs[1]).toEqual({
      from: 'assistant',
      reply: { text: 'short', diagnosis: [], nextCheck: null, fixes: [], steps: [], quickReplies: [], pages: [], software: [], needsMoreInfo: false, remaining: null },
    });
    // Not a list at all: no conversations, and the page still works.
    localStorage.setItem('kolvex.chats', JSON.stringify({ version: 1, state: { chats: { id: 'x' } } }));
    chatsStore.getState().reload();
    expect(chatsStore.getState().chats).toEqual([]);
  });

  it.each([
    ['  my   printer\nis  dead ', 'my printer is dead'],
    ['x'.repeat(60), 'x'.repeat(60)],
    ['y'.repeat(61), `${'y'.repeat(59)}…`],
  ])('titles %j', (text, title) => expect(chatTitle([{ from: 'local', text: 'hello' }, user(text)])).toBe(title));

  it.each([
    ['deleted', () => removeChat('c1')],
    ['cleared', () => clearChats()],
    ['pushed out', () => Array.from({ length: 29 }, (_, i) => saveChat(`n${i}`, [user('newer')], 10 + i))],
  ])('drop the unsent text of a conversation %s, with the assistant never opened', (_, go) => {
    saveChat('c1', [user('old')], 1);
    saveChat('c2', [user('kept')], 2);
    draftsStore.getState().set({ chats: { c1: 'unsent', c2: 'also unsent', cnew: 'a new one' }, blank: 'cnew' });
    go();
    const kept = new Set(chatsStore.getState().chats.map((c) => c.id));
    expect(kept.has('c1')).toBe(false);
    const { chats, blank } = draftsStore.getState();
    expect([chats, blank]).toEqual([{ ...(kept.has('c2') ? { c2: 'also unsent' } : {}), cnew: 'a new one' }, 'cnew']);
  });

  it('makes ids from the time and four random characters', () => {
    expect(newChatId(36 ** 3)).toMatch(/^c1000[0-9a-z]{4}$/);
  });
});

describe('pictures', () => {
  it.each([
    [4000, 3000, 1568, 1176],
    [1000, 800, 1000, 800],
    [3000, 4000, 1176, 1568],
    [10000, 1, 1568, 1],
    [0, 0, 1, 1],
  ])('%i x %i is sent as %i x %i', (w, h, sw, sh) => expect(scaledSize(w, h)).toEqual([sw, sh]));

  it.each([
    [{ type: 'image/png', size: 20_971_520 }, true],
    [{ type: 'image/jpeg', size: 21_000_000 }, false],
    [{ type: 'application/pdf', size: 10 }, false],
  ])('%j acceptable: %s', (f, ok) => expect(acceptableImage(f)).toBe(ok));
});

describe('conversation times', () => {
  const now = new Date(2026, 11, 16, 15, 30).getTime();
  it.each([
    [new Date(2026, 11, 16, 9, 5), 'en', '9:05 AM'],
    // Hours are padded only where the language's own short time pads them.
    [new Date(2026, 11, 16, 6, 49), 'hu', '6:49'],
    [new Date(2026, 11, 16, 6, 49), 'ja', '6:49'],
    [new Date(2026, 11, 16, 6, 49), 'de', '06:49'],
    // Yesterday joins its word and the time as the language joins a date and a time.
    [new Date(2026, 11, 15, 21, 40), 'en', 'Yesterday at 9:40 PM'],
    [new Date(2026, 11, 15, 21, 40), 'de', 'Gestern um 21:40'],
    [new Date(2026, 11, 15, 21, 40), 'fr', 'Hier à 21:40'],
    [new Date(2026, 11, 15, 21, 40), 'ja', '昨日 21:40'],
    [new Date(2026, 11, 15, 21, 40), 'hu', 'Tegnap 21:40'],
    [new Date(2026, 11, 15, 21, 40), 'cs', 'Včera v 21:40'],
    [new Date(2026, 11, 15, 21, 40), 'sv', 'I går kl. 21:40'],
    [new Date(2026, 11, 15, 21, 40), 'id', 'Kemarin pukul 21.40'],
    [new Date(2026, 2, 3, 8, 0), 'en', 'March 3'],
    [new Date(2025, 11, 31, 8, 0), 'de', '31. Dezember 2025'],
  ])('%s in %s reads %s', (at, lang, out) => expect(chatTime(at.getTime(), lang, now).replace(/\s+/g, ' ')).toBe(out));
});
