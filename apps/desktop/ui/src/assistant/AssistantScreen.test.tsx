import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell, removeShell } from '../test/fakeBridge';
import { navStore } from '../store/nav';
import { prefsStore } from '../store/prefs';
import { setAssistantApi } from './api';
import { AssistantScreen } from './AssistantScreen';
import { chatsStore, clearChats } from './chats';
import { addLocal } from './session';
import { freshAssistantWorld, leaveAssistantWorld } from './testWorld';

type Route = (url: string, body: Record<string, unknown> | null) => Response | Promise<Response>;
const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
let chatBodies: Record<string, unknown>[];

function serve(chat: Route) {
  chatBodies = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      if (url.endsWith('/v1/usage')) return json(200, { remaining: 9 });
      const body = JSON.parse(String(init.body));
      chatBodies.push(body);
      return chat(url, body);
    }),
  );
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const input = () => screen.getByLabelText('Your question') as HTMLInputElement;
// Off for real, or held with focus in it: either way it takes nothing in.
const inputOff = () => input().disabled || (input().readOnly && input().getAttribute('aria-disabled') === 'true');
async function ask(text: string) {
  fireEvent.change(input(), { target: { value: text } });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Send' })));
}

beforeEach(() => {
  // Nothing here may reach a real network.
  vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('offline in tests'))));
  freshAssistantWorld();
});
afterEach(() => {
  vi.unstubAllGlobals();
  leaveAssistantWorld();
});

describe('assistant screen', () => {
  it('sends nothing while turned off', async () => {
    serve(() => json(200, { text: 'hi' }));
    prefsStore.getState().set({ assistant: false });
    navStore.setState({ draft: 'printer?' });
    render(<AssistantScreen />);
    expect(screen.getByText(/The assistant is turned off/)).toBeTruthy();
    expect(fetch).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Turn the assistant on' })));
    await screen.findByText('hi');
    expect(prefsStore.getState().assistant).toBe(true);
  });

  it('asks a draft once, shows the count and keeps the conversation', async () => {
    serve(() => json(200, { text: 'Try restarting the printer.', remaining: 4 }));
    navStore.setState({ draft: 'My printer prints nothing' });
    const first = render(<AssistantScreen />);
    await screen.findByText('Try restarting the printer.');
    expect(navStore.getState().draft).toBe('');
    expect(chatBodies.map((b) => b.message)).toEqual(['My printer prints nothing']);
    expect(screen.getByText('4 messages left this month')).toBeTruthy();
    expect(chatsStore.getState().chats[0].title).toBe('My printer prints nothing');
    first.unmount();
    render(<AssistantScreen />);
    await screen.findByText('9 messages left this month');
    expect(chatBodies).toHaveLength(1);
    // Coming back shows the same conversation; after a new one it is listed and opens again.
    expect(screen.getByText('Try restarting the printer.')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'New conversation' })));
    expect(screen.queryByText('Try restarting the printer.')).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /My printer prints nothing/ })));
    expect(screen.getByText('Try restarting the printer.')).toBeTruthy();
  });

  it('cannot send while a reply is awaited, and shows answers as plain text', async () => {
    const answer = deferred<Response>();
    serve(() => answer.promise);
    render(<AssistantScreen />);
    await ask('hello');
    expect(input().disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer.resolve(json(200, { text: '<img src=x onerror=alert(1)>Done', quick_replies: ['<b>more</b>'] })));
    expect(await screen.findByText('<img src=x onerror=alert(1)>Done')).toBeTruthy();
    expect(document.querySelector('.assistant-screen img')).toBeNull();
    expect(screen.getByRole('button', { name: '<b>more</b>' })).toBeTruthy();
    expect(input().disabled).toBe(false);
  });

  it('keeps an answer that arrives after the owner left', async () => {
    const answer = deferred<Response>();
    serve(() => answer.promise);
    const view = render(<AssistantScreen />);
    await ask('slow computer');
    view.unmount();
    await act(async () => answer.resolve(json(200, { text: 'Close some apps.' })));
    await waitFor(() => expect(chatsStore.getState().chats[0]?.msgs).toHaveLength(2));
    expect(chatsStore.getState().chats[0].msgs[1]).toMatchObject({ from: 'assistant', reply: { text: 'Close some apps.' } });
  });

  it('applies a proposed fix only when asked and opens the outcome', async () => {
    serve(() => json(200, { text: 'Clear the DNS cache.', proposed_fixes: [{ recipe_id: 'flush_dns', explanation: 'Forget old addresses' }] }));
    render(<AssistantScreen />);
    await ask('some sites do not open');
    await screen.findByText('Forget old addresses');
    expect(navStore.getState().screen).toBe('assistant');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Do it' })));
    await waitFor(() => expect(navStore.getState().screen).toBe('done'));
    expect(navStore.getState().outcomes.map((o) => o.recipe_id)).toEqual(['flush_dns']);
  });

  it('keeps a refused message with its notice, sends it again after reconnecting, and keeps focus in the question field', async () => {
    let status = 401;
    serve(() => json(status, { text: 'Now it works' }));
    render(<AssistantScreen />);
    await ask('wifi drops');
    const card = await screen.findByRole('heading', { name: "I can't reach the assistant right now" });
    const notice = () => within(screen.getByRole('log'));
    expect(notice().getByText('wifi drops')).toBeTruthy();
    expect(notice().getByText("I can't reach the assistant right now")).toBeTruthy();
    // Still refused: the message stays held for the next try.
    setAssistantApi({ ensureInstallKey: async () => 'error' });
    await act(async () => fireEvent.click(within(card.closest('section')!).getByRole('button', { name: 'Try again' })));
    expect(document.activeElement).toBe(input());
    await screen.findByRole('heading', { name: "I can't reach the assistant right now" });
    setAssistantApi({ ensureInstallKey: async () => 'ok' });
    status = 200;
    await act(async () => fireEvent.click(notice().getByRole('button', { name: 'Try again' })));
    expect(document.activeElement).toBe(input());
    await screen.findByText('Now it works');
    expect(chatBodies.map((b) => [b.message, b.history])).toEqual([['wifi drops', []], ['wifi drops', []]]);
    expect(screen.queryByText("I can't reach the assistant right now")).toBeNull();
    expect(notice().getAllByText('wifi drops')).toHaveLength(1);
  });

  it('keeps "Do it" off while its fix runs, also after leaving and coming back, and applies it once', async () => {
    let applied!: () => void;
    const shell = installShell()
      .answer('preview_fix', ['action.network.flush_dns'])
      .answer('apply_fixes', () => new Promise((r) => (applied = () => r({ outcomes: [{ recipe_id: 'flush_dns', ok: true, changed: [] }], restore_point: false }))));
    serve(() => json(200, { text: 'Clear the DNS cache.', proposed_fixes: [{ recipe_id: 'flush_dns', explanation: 'Forget old addresses' }] }));
    const first = render(<AssistantScreen />);
    await ask('some sites do not open');
    await screen.findByText('Forget old addresses');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Do it' })));
    first.unmount();
    navStore.getState().go('home');
    navStore.getState().go('assistant');
    const again = render(<AssistantScreen />);
    const doIt = screen.getByText('Forget old addresses').closest('.action-card, .card, section')!;
    const button = within(doIt as HTMLElement).getAllByRole('button').find((b) => /Do it|Fixing/.test(b.textContent ?? ''))!;
    expect(button.hasAttribute('disabled') || button.getAttribute('aria-disabled') === 'true').toBe(true);
    await act(async () => fireEvent.click(button));
    again.unmount();
    navStore.getState().go('home');
    await act(async () => applied());
    expect(navStore.getState().screen).toBe('home');
    navStore.getState().go('assistant');
    render(<AssistantScreen />);
    await waitFor(() => expect(navStore.getState().screen).toBe('done'));
    expect(shell.names().filter((n) => n === 'apply_fixes')).toHaveLength(1);
    removeShell();
  });

  it('retries a failed message over the history before it', async () => {
    let n = 0;
    serve(() => (++n === 2 ? json(500, {}) : json(200, { text: `answer ${n}` })));
    render(<AssistantScreen />);
    await ask('first');
    await screen.findByText('answer 1');
    await ask('second');
    await screen.findByText('Something went wrong on my side. Please try again in a minute.');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Try again' })));
    await screen.findByText('answer 3');
    expect(chatBodies[2].message).toBe('second');
    expect(chatBodies[2].history).toEqual([{ role: 'user', text: 'first' }, { role: 'assistant', text: 'answer 1' }]);
    expect(screen.getAllByText('second')).toHaveLength(1);
    expect(screen.queryByText(/Something went wrong/)).toBeNull();
  });

  it('asks for a follow-up only after a reply with something to do, and keeps it on a retry', async () => {
    let n = 0;
    serve(() => (++n === 2 ? json(504, {}) : json(200, { text: 'Open the sound settings.', settings_pages: ['sound'] })));
    render(<AssistantScreen />);
    await ask('no sound');
    await screen.findByRole('button', { name: 'Open sound settings' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: "Didn't help" })));
    await screen.findByText('That took too long. Please try again.');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Try again' })));
    await waitFor(() => expect(chatBodies).toHaveLength(3));
    expect(chatBodies[2]).toMatchObject({ message: "Didn't help", followup: 'not_helped' });
    await waitFor(() => expect(screen.getAllByText('Open the sound settings.')).toHaveLength(2));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'It helped' })));
    expect(screen.getByText('Great, glad it helped! If anything else comes up, just write.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'It helped' })).toBeNull();
    expect(chatBodies).toHaveLength(3);
    expect(chatBodies[0].history).toEqual([]);
  });

  it('offers the speech model inside the shell and adds spoken words to the typed ones', async () => {
    serve(() => json(200, { text: 'ok' }));
    let model: string | null = null;
    const shell = installShell()
      .answer('voice_status', () => ({ model, turbo_bytes: 1_600_000_000, small_bytes: 480_000_000, suggested: 'small', supported: true, slow: false }))
      .answer('voice_start', null)
      .answer('voice_level', { level: 0.5, ended: true, sound: true, heard: true, text: 'the printer' })
      .answer('voice_stop', 'the printer is offline')
      .answer('voice_cancel', null);
    render(<AssistantScreen />);
    const mic = screen.getByRole('button', { name: 'Speak instead of typing' });
    await act(async () => fireEvent.click(mic));
    expect(await screen.findByText(/needs a speech model \(458 MB\)/)).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Not now' })));
    expect(screen.queryByText(/needs a speech model/)).toBeNull();
    model = 'small';
    fireEvent.change(input(), { target: { value: 'Help:' } });
    await act(async () => fireEvent.click(mic));
    await waitFor(() => expect(input().value).toBe('Help: the printer is offline'));
    expect(shell.calls.find((c) => c.name === 'voice_start')!.args).toMatchObject({ lang: 'en' });
  });
});

describe('one chat request at a time, wherever the owner goes', () => {
  const sendDisabled = () => (screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled;
  const log = () => within(screen.getByRole('log'));
  const past = () => within(screen.getByRole('complementary', { name: 'Earlier conversations' }));
  const saved = () => chatsStore.getState().chats.map((c) => [c.title, c.msgs.map((m) => (m.from === 'assistant' ? m.reply.text : m.from))]);

  it('shows the awaited conversation thinking after leaving, sends nothing else, and adds the answer once', async () => {
    const answers: ReturnType<typeof deferred<Response>>[] = [];
    serve(() => {
      answers.push(deferred<Response>());
      return answers[answers.length - 1].promise;
    });
    const first = render(<AssistantScreen />);
    await ask('printer offline');
    first.unmount();
    const again = render(<AssistantScreen />);
    expect(log().getByText('printer offline')).toBeTruthy();
    expect(log().getAllByText(/Thinking…/).length).toBeGreaterThan(0);
    expect(input().disabled).toBe(true);

    // Another conversation cannot send either; the awaited one is listed as thinking and opens thinking.
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'New conversation' })));
    expect(log().queryByText('printer offline')).toBeNull();
    expect(inputOff()).toBe(true);
    await act(async () => fireEvent.click(past().getByRole('button', { name: /printer offline\s*Thinking…/ })));
    expect(log().getAllByText(/Thinking…/).length).toBeGreaterThan(0);
    expect(inputOff() && sendDisabled()).toBe(true);

    // A question handed over meanwhile shows in a conversation of its own,
    // stays there when the owner leaves, and is asked once the answer is in.
    again.unmount();
    navStore.getState().ask('and the scanner?');
    const third = render(<AssistantScreen />);
    third.unmount();
    render(<AssistantScreen />);
    expect(log().getByText('and the scanner?')).toBeTruthy();
    expect(log().getAllByText(/Thinking…/).length).toBeGreaterThan(0);
    expect(log().queryByText('printer offline')).toBeNull();
    expect(past().getByRole('button', { name: /printer offline\s*Thinking…/ })).toBeTruthy();
    expect(chatBodies).toHaveLength(1);

    await act(async () => answers[0].resolve(json(200, { text: 'Turn the printer on.' })));
    await waitFor(() => expect(chatBodies).toHaveLength(2));
    expect(screen.queryByText('Turn the printer on.')).toBeNull();
    expect(input().disabled).toBe(true);
    await act(async () => answers[1].resolve(json(200, { text: 'The scanner is fine.' })));
    await screen.findByText('The scanner is fine.');
    expect(log().getAllByText('and the scanner?')).toHaveLength(1);
    expect(chatBodies.map((b) => [b.message, (b.history as unknown[]).length])).toEqual([
      ['printer offline', 0],
      ['and the scanner?', 0],
    ]);
    expect(saved()).toEqual([
      ['and the scanner?', ['user', 'The scanner is fine.']],
      ['printer offline', ['user', 'Turn the printer on.']],
    ]);
  });

  it('adds a late answer to the conversation as it stands when the answer comes', async () => {
    const answer = deferred<Response>();
    serve(() => answer.promise);
    render(<AssistantScreen />);
    await ask('screen flickers');
    act(() => addLocal('one more thing', 'noted'));
    await act(async () => answer.resolve(json(200, { text: 'Update the system.' })));
    await screen.findByText('Update the system.');
    expect(saved()).toEqual([['screen flickers', ['user', 'user', 'local', 'Update the system.']]]);
  });

  it.each([
    ['deleted from the list', async () => {
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'New conversation' })));
      await act(async () => fireEvent.click(past().getByRole('button', { name: 'Delete' })));
      await act(async () => fireEvent.click(past().getByRole('button', { name: 'Delete' })));
    }],
    ['cleared with all others', async () => act(() => clearChats())],
  ])('drops the answer of a conversation %s while it was awaited', async (_how, remove) => {
    const answers: ReturnType<typeof deferred<Response>>[] = [];
    serve(() => {
      answers.push(deferred<Response>());
      return answers[answers.length - 1].promise;
    });
    render(<AssistantScreen />);
    await ask('wifi drops');
    await remove();
    expect(log().queryByText('wifi drops')).toBeNull();
    expect(chatsStore.getState().chats).toEqual([]);
    // Deleting gives up the request, so the owner can ask again at once.
    await waitFor(() => expect(input().disabled).toBe(false));
    await act(async () => answers[0].resolve(json(200, { text: 'Restart the router.' })));
    await ask('sound is gone');
    await act(async () => answers[1].resolve(json(200, { text: 'Check the volume.' })));
    await screen.findByText('Check the volume.');
    expect(screen.queryByText('Restart the router.')).toBeNull();
    expect(saved()).toEqual([['sound is gone', ['user', 'Check the volume.']]]);
    expect(screen.queryByRole('complementary', { name: 'Earlier conversations' })).toBeNull();
  });

  it('keeps a refused message for the next try after the owner left', async () => {
    const first = deferred<Response>();
    let n = 0;
    serve(() => (++n === 1 ? first.promise : json(200, { text: 'Now it works' })));
    const view = render(<AssistantScreen />);
    await ask('fan is loud');
    view.unmount();
    await act(async () => first.resolve(json(401, {})));
    expect(saved()).toEqual([['fan is loud', ['user', 'notice']]]);
    render(<AssistantScreen />);
    await screen.findByRole('heading', { name: "I can't reach the assistant right now" });
    await act(async () => fireEvent.click(screen.getAllByRole('button', { name: 'Try again' })[0]));
    await screen.findByText('Now it works');
    expect(chatBodies.map((b) => b.message)).toEqual(['fan is loud', 'fan is loud']);
    expect(saved()).toEqual([['fan is loud', ['user', 'Now it works']]]);
  });

  it('says "Thinking…" once inside the log, not as a status of its own', async () => {
    const answer = deferred<Response>();
    serve(() => answer.promise);
    render(<AssistantScreen />);
    await ask('slow');
    expect(log().getByText(/Thinking…/)).toBeTruthy();
    expect(within(screen.getByRole('log')).queryAllByRole('status')).toEqual([]);
    await act(async () => answer.resolve(json(200, { text: 'ok' })));
  });

  it.each([
    ['with nothing awaited', false],
    ['while another conversation is thinking', true],
  ])('puts focus in the question field of an earlier conversation the owner opens %s', async (_, waiting) => {
    const later = deferred<Response>();
    serve((_url, body) => (body?.message === 'the fan is loud' ? json(200, { text: 'Noted.' }) : later.promise));
    render(<AssistantScreen />);
    await ask('the fan is loud');
    await screen.findByText('Noted.');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'New conversation' })));
    if (waiting) await ask('the screen flickers');
    const entry = past().getByRole('button', { name: /the fan is loud/ });
    await act(async () => entry.focus());
    await act(async () => fireEvent.click(entry));
    // Held while the other answer is awaited: focused, and no typing goes in until it is back.
    expect([entry.isConnected, document.activeElement === input(), input().getAttribute('aria-disabled')]).toEqual([false, true, waiting ? 'true' : null]);
    if (!waiting) return;
    await act(async () => later.resolve(json(200, { text: 'Check the cable.' })));
    await waitFor(() => expect(input().getAttribute('aria-disabled')).toBe(null));
    await userEvent.keyboard('thanks');
    expect([document.activeElement === input(), input().value]).toEqual([true, 'thanks']);
  });

  it('moves focus to the next conversation, else to "New conversation", when one is deleted, and says so', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'], shouldAdvanceTime: true });
    try {
      let n = 0;
      serve(() => json(200, { text: `answer ${++n}` }));
      render(<AssistantScreen />);
      for (const [i, q] of ['one', 'two', 'three'].entries()) {
        await act(async () => fireEvent.click(screen.getByRole('button', { name: 'New conversation' })));
        await ask(q);
        await screen.findByText(`answer ${i + 1}`);
      }
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'New conversation' })));
      const remove = async (title: string) => {
        const row = past().getByRole('button', { name: new RegExp(`^${title}`) }).closest('li')!;
        await act(async () => fireEvent.click(within(row).getByRole('button', { name: 'Delete' })));
        const group = within(row).getByRole('group', { name: 'Delete this conversation for good?' });
        await act(async () => fireEvent.click(within(group).getByRole('button', { name: 'Delete' })));
        await act(async () => vi.advanceTimersByTimeAsync(100));
      };
      const focused = () => document.activeElement?.querySelector('.assistant-past-title')?.textContent;
      // Newest first: three, two, one.
      await remove('three');
      expect(focused()).toBe('two');
      expect(document.getElementById('kolvex-announcer')?.textContent).toBe('Conversation deleted.');
      await remove('one');
      expect(focused()).toBe('two');
      await remove('two');
      expect(document.activeElement).toBe(screen.getByRole('button', { name: 'New conversation' }));
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('nothing the owner writes is lost', () => {
  const log = () => within(screen.getByRole('log'));
  const past = () => within(screen.getByRole('complementary', { name: 'Earlier conversations' }));

  it('keeps typed text per conversation when the owner leaves, up to 2,000 characters, until it is sent', async () => {
    serve(() => json(200, { text: 'Noted.' }));
    const first = render(<AssistantScreen />);
    await ask('the fan is loud');
    await screen.findByText('Noted.');
    fireEvent.change(input(), { target: { value: 'and it gets hot' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'New conversation' })));
    expect(input().value).toBe('');
    fireEvent.change(input(), { target: { value: 'x'.repeat(2500) } });
    first.unmount();

    const second = render(<AssistantScreen />);
    expect(input().value).toBe('x'.repeat(2000));
    await act(async () => fireEvent.click(past().getByRole('button', { name: /the fan is loud/ })));
    expect(input().value).toBe('and it gets hot');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Send' })));
    await waitFor(() => expect(log().getAllByText('Noted.')).toHaveLength(2));
    second.unmount();

    render(<AssistantScreen />);
    expect(input().value).toBe('');
    expect(chatBodies.map((b) => b.message)).toEqual(['the fan is loud', 'and it gets hot']);
  });

  it('says the answer did not arrive for a question the page closed on, and asks it again once', async () => {
    const answer = deferred<Response>();
    serve(() => answer.promise);
    const earlier = { from: 'assistant' as const, reply: { text: 'Restart the router.', diagnosis: [], nextCheck: null, fixes: [], steps: [], quickReplies: [], pages: [], software: [], needsMoreInfo: false, remaining: null } };
    chatsStore.getState().set({
      chats: [{ id: 'c1', title: 'wifi drops', at: 1, msgs: [{ from: 'user', text: 'wifi drops' }, earlier, { from: 'user', text: 'still drops' }] }],
    });
    render(<AssistantScreen />);
    await act(async () => fireEvent.click(past().getByRole('button', { name: /wifi drops/ })));
    expect(log().getByText('That took too long. Please try again.')).toBeTruthy();
    const retry = screen.getByRole('button', { name: 'Try again' });
    await act(async () => {
      fireEvent.click(retry);
      fireEvent.click(retry);
    });
    expect(log().queryByText('That took too long. Please try again.')).toBeNull();
    await act(async () => answer.resolve(json(200, { text: 'Move the router higher.' })));
    await screen.findByText('Move the router higher.');
    expect(chatBodies.map((b) => [b.message, b.history])).toEqual([
      ['still drops', [{ role: 'user', text: 'wifi drops' }, { role: 'assistant', text: 'Restart the router.' }]],
    ]);
    expect(log().getAllByText('still drops')).toHaveLength(1);
    expect(chatsStore.getState().chats[0].msgs.map((m) => m.from)).toEqual(['user', 'assistant', 'user', 'assistant']);
  });

  it('keeps focus in the question field after sending with Enter, and takes no typing until the answer is in', async () => {
    const answer = deferred<Response>();
    serve(() => answer.promise);
    render(<AssistantScreen />);
    await userEvent.click(input());
    await act(async () => userEvent.keyboard('printer jams{Enter}'));
    await waitFor(() => expect(chatBodies).toHaveLength(1));
    await userEvent.keyboard('more');
    expect([document.activeElement === input(), input().getAttribute('aria-disabled'), input().disabled, input().value]).toEqual([true, 'true', false, '']);
    await act(async () => answer.resolve(json(200, { text: 'Open the cover.' })));
    await screen.findByText('Open the cover.');
    await userEvent.keyboard('thanks');
    expect([document.activeElement === input(), input().getAttribute('aria-disabled'), input().value]).toEqual([true, null, 'thanks']);
  });
});
