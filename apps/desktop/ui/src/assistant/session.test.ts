import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chatsStore, removeChat } from './chats';
import { freshAssistantWorld, leaveAssistantWorld } from './testWorld';
import { askDraft, chatSession, openChat, retryConnection, sendMessage, setBox, startNewChat } from './session';

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
let asked: string[];
let answers: ((r: Response) => void)[];

beforeEach(() => {
  asked = [];
  answers = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      if (url.endsWith('/v1/usage')) return json(200, { remaining: 9 });
      asked.push(JSON.parse(String(init.body)).message);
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

  it('wait behind a message the service refused until it takes that one again', async () => {
    void sendMessage({ text: 'refused' });
    await answer(0, 401);
    expect(chatSession.getState().held?.out.text).toBe('refused');
    void askDraft('later');
    await settle();
    expect(asked).toEqual(['refused']);
    const retried = retryConnection();
    await answer(1, 200);
    await retried;
    await answer(2, 200);
    expect(asked).toEqual(['refused', 'refused', 'later']);
    expect(titles().map(([t]) => t)).toEqual(['later', 'refused']);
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
    setBox('lost with its empty conversation');
    openChat(first);
    expect(chatSession.getState().boxes).toEqual({ [first]: 'half a thought' });
    removeChat(first);
    expect(chatSession.getState().boxes).toEqual({});
  });
});
