import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetOriginsForTests, setOriginsForTests, LICENSE_KEY } from '../api/client';
import { chatsStore } from '../assistant/chats';
import { updateStore, type ManualCheck, type UpdateState } from '../frame/updates';
import { navStore, initialNav } from '../store/nav';
import { defaultPrefs, prefsStore } from '../store/prefs';
import { installShell } from '../test/fakeBridge';
import { feedbackBody, feedbackTimeout, sendFeedback } from './feedback';
import { addPictures } from './FeedbackForm';
import { SettingsScreen, resetSettingsAsk } from './SettingsScreen';
import { clampGain, gainWord, modelBytes } from './VoiceTab';

vi.mock('../assistant/image', () => ({
  prepareImage: async (f: File) => (f.name.startsWith('bad') ? null : { media_type: 'image/jpeg', data: `d-${f.name}`, preview: `data:image/jpeg;base64,d-${f.name}` }),
}));

const png = (name: string) => new File(['x'], name, { type: 'image/png' });
let fetched: { url: string; init: RequestInit }[] = [];

beforeEach(() => {
  fetched = [];
  resetSettingsAsk();
  updateStore.setState({ state: { kind: 'none' }, manual: 'idle' });
  navStore.setState(initialNav());
  prefsStore.getState().set({ ...defaultPrefs, onboarded: true });
  setOriginsForTests('https://api.test');
  localStorage.setItem(LICENSE_KEY, 'k-123');
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  resetOriginsForTests();
});

function answerFetch(reply: (init: RequestInit) => Promise<Response>) {
  vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
    fetched.push({ url, init });
    return reply(init);
  });
}

describe('settings screen', () => {
  it('opens on the asked tab once, follows a new ask, and moves with the arrow keys', async () => {
    navStore.getState().openAccount();
    const view = render(<SettingsScreen />);
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Account');
    fireEvent.keyDown(screen.getByRole('tab', { selected: true }), { key: 'ArrowDown' });
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('About');
    view.unmount();
    render(<SettingsScreen />);
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('General');
    act(() => navStore.getState().openAccount());
    await waitFor(() => expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Account'));
  });

  it('sets the check preferences and clears kept conversations', () => {
    chatsStore.getState().set({ chats: [{ id: 'a', title: 'x', at: 1, messages: [] } as never] });
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole('tab', { name: 'Check' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Autopilot' }));
    expect(prefsStore.getState().autopilot).toBe(true);
    fireEvent.click(screen.getByRole('tab', { name: 'AI assistant' }));
    expect(screen.getByText('1 conversation with the assistant is kept on this computer.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Delete conversation history' }));
    expect(chatsStore.getState().chats).toEqual([]);
    expect(screen.getByText('Conversation history deleted.')).toBeTruthy();
  });
});

describe('update section', () => {
  it.each<[string, UpdateState, ManualCheck, string, string]>([
    ['nothing found by hand', { kind: 'none' }, 'latest', 'Check for updates', 'You have the newest version.'],
    ['no server', { kind: 'none' }, 'offline', 'Check for updates', "Couldn't check. Try again later."],
    ['a failed install', { kind: 'failed', version: '1.2.0' }, 'idle', 'Update to 1.2.0', "Couldn't update. Try again later."],
    ['a ready update', { kind: 'ready', version: '1.2.0' }, 'idle', 'Update to 1.2.0', ''],
  ])('after %s', (_, state, manual, button, line) => {
    updateStore.setState({ state, manual });
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole('tab', { name: 'About' }));
    expect(screen.getByText('Kolvex version 0.9.25')).toBeTruthy();
    expect((screen.getByRole('button', { name: button }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getAllByRole('status').some((el) => el.textContent === line)).toBe(true);
  });

  it('cannot install twice', () => {
    updateStore.setState({ state: { kind: 'installing', version: '1.2.0' }, manual: 'idle' });
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole('tab', { name: 'About' }));
    expect((screen.getByRole('button', { name: /Installing/ }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('voice settings', () => {
  it.each([
    [1, 'normal'],
    [1.49, 'normal'],
    [1.5, 'higher'],
    [3.5, 'higher'],
    [4, 'highest'],
  ])('gain %s reads %s', (g, word) => expect(gainWord(g)).toBe(word));

  it.each([
    [0.2, 1],
    [9, 8],
    [Number.NaN, 1],
    [2.5, 2.5],
  ])('gain %s shows as %s', (g, shown) => expect(clampGain(g)).toBe(shown));

  it.each([
    ['turbo', 1_600_000_000],
    ['small', 480_000_000],
    [null, null],
  ])('model %s has the size %s', (model, bytes) =>
    expect(modelBytes({ model, turbo_bytes: 1_600_000_000, small_bytes: 480_000_000, suggested: 'turbo', supported: true, slow: false })).toBe(bytes),
  );

  it('shows a stored microphone that is gone as the system one without changing it', async () => {
    prefsStore.getState().set({ voiceMic: 'usb-old' });
    installShell()
      .answer('voice_status', { model: 'small', turbo_bytes: 1, small_bytes: 480_000_000, suggested: 'small', supported: true, slow: false })
      .answer('voice_mics', [{ id: 'built-in', name: 'MacBook Microphone' }]);
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole('tab', { name: 'Voice' }));
    await screen.findByText('MacBook Microphone');
    expect((screen.getByLabelText('Microphone') as HTMLSelectElement).value).toBe('');
    expect(prefsStore.getState().voiceMic).toBe('usb-old');
    expect(screen.getByText(/speech model on this computer/)).toBeTruthy();
  });
});

describe('feedback', () => {
  it('redacts, trims and cuts the text, and adds pictures only when there are some', () => {
    const long = ' ' + 'é'.repeat(2_100) + ' ';
    expect(feedbackBody(long, 'fr', []).text).toHaveLength(2_000);
    expect(Object.keys(feedbackBody('hi', 'de', []))).toEqual(['text', 'locale', 'app_version']);
    const body = feedbackBody('write to ann@example.org', 'en', [{ media_type: 'image/jpeg', data: 'AAA', preview: 'p' } as never]);
    expect(body.text).not.toContain('ann@example.org');
    expect(feedbackBody("Ann's iMac is slow", 'en', [], { names: ["Ann's iMac"] }).text).toBe('[name] is slow');
    expect(body.images).toEqual([{ media_type: 'image/jpeg', data: 'AAA' }]);
  });

  it.each([
    [0, 15_000],
    [1, 45_000],
    [2, 60_000],
  ])('with %s pictures waits %s ms', (n, ms) => expect(feedbackTimeout(n)).toBe(ms));

  it.each([
    [201, 'sent'],
    [401, 'unauthorized'],
    [429, 'limit'],
    [500, 'error'],
    [0, 'offline'],
  ])('an answer %s gives %s', async (status, result) => {
    answerFetch(async () => (status === 0 ? Promise.reject(new TypeError('down')) : new Response(null, { status })));
    expect(await sendFeedback('hello', 'en')).toBe(result);
    const init = fetched[0].init;
    expect(fetched[0].url).toBe('https://api.test/v1/feedback');
    expect(init.headers).toEqual({ authorization: 'Bearer k-123', 'content-type': 'application/json' });
  });

  it("clears the computer's name from the note it sends", async () => {
    answerFetch(async () => new Response(null, { status: 201 }));
    installShell().answer('computer_name', "Ann's MacBook Pro");
    expect(await sendFeedback("Ann's MacBook Pro won't start", 'en')).toBe('sent');
    expect(JSON.parse(fetched[0].init.body as string).text).toBe("[name] won't start");
  });

  it('gives up after the time-out as offline', async () => {
    vi.useFakeTimers();
    answerFetch(
      (init) =>
        new Promise((_, reject) => init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))),
    );
    const pics = [{ media_type: 'image/jpeg', data: 'a' }, { media_type: 'image/jpeg', data: 'b' }];
    let result: string | null = null;
    void sendFeedback('hello', 'en', pics).then((r) => (result = r));
    await vi.advanceTimersByTimeAsync(59_999);
    expect(result).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toBe('offline');
  });

  it('answers without an install key or an API origin without sending', async () => {
    answerFetch(async () => new Response(null, { status: 200 }));
    localStorage.removeItem(LICENSE_KEY);
    expect(await sendFeedback('hello', 'en')).toBe('unauthorized');
    setOriginsForTests('');
    installShell();
    expect(await sendFeedback('hello', 'en')).toBe('not_set_up');
    expect(fetched).toEqual([]);
  });

  it('attaches at most five pictures, skips copies and reports a bad file', async () => {
    const have = [{ media_type: 'image/jpeg' as const, data: 'd-a.png', preview: '' }];
    const got = await addPictures(have, ['a.png', 'b.png', 'bad.bmp', 'c.png', 'd.png', 'e.png'].map(png));
    // Only the first four files fit; the copy and the bad file use up their places.
    expect(got.pictures.map((p) => p.data)).toEqual(['d-a.png', 'd-b.png', 'd-c.png']);
    expect(got.failed).toBe(true);
  });

  it('keeps at most 2,000 typed characters, counting an emoji as one', () => {
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole('tab', { name: 'About' }));
    const area = screen.getByLabelText("What worked, what didn't, what was confusing?") as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: '😀'.repeat(2_001) } });
    expect(Array.from(area.value)).toHaveLength(2_000);
    expect(screen.getByText('2,000 / 2,000')).toBeTruthy();
  });

  it('reads the count out only near the limit, not at every keystroke', async () => {
    document.getElementById('kolvex-announcer')?.remove();
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole('tab', { name: 'About' }));
    const area = screen.getByLabelText("What worked, what didn't, what was confusing?") as HTMLTextAreaElement;
    const heard: string[] = [];
    let last = '';
    const observer = new MutationObserver(() => {
      const text = document.getElementById('kolvex-announcer')?.textContent ?? '';
      if (text !== last && text !== '') heard.push(text);
      last = text;
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    try {
      // Typed on, then cut back below 90 % and typed past it again.
      for (const n of [1, 2, 3, 1000, 1799, 1800, 1801, 1899, 1900, 1950, 1999, 2000, 2001, 1700, 1800]) {
        fireEvent.change(area, { target: { value: 'a'.repeat(n) } });
      }
      const expected = ['1,800 / 2,000', '1,900 / 2,000', '2,000 / 2,000', '1,800 / 2,000'];
      await waitFor(() => expect(heard.length).toBeGreaterThanOrEqual(expected.length));
      expect(heard).toEqual(expected);
      expect(area.closest('.feedback')!.querySelector('[aria-live]')).toBeNull();
    } finally {
      observer.disconnect();
    }
  });

  it('pasting seven pictures attaches five and inserts no text; a sent note is cleared', async () => {
    answerFetch(async () => new Response(null, { status: 200 }));
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole('tab', { name: 'About' }));
    const area = screen.getByLabelText("What worked, what didn't, what was confusing?") as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: 'Great app' } });
    const files = Array.from({ length: 7 }, (_, i) => png(`p${i}.png`));
    const pasted = fireEvent.paste(area, { clipboardData: { files } });
    expect(pasted).toBe(false);
    await waitFor(() => expect(screen.getAllByRole('img')).toHaveLength(5));
    expect(area.value).toBe('Great app');
    expect(screen.queryByRole('button', { name: /Add another/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Send feedback' }));
    await screen.findByText('Thank you! We got your note.');
    expect(JSON.parse(String(fetched[0].init.body)).images).toHaveLength(5);
    expect(area.value).toBe('');
    expect(screen.queryAllByRole('img')).toHaveLength(0);
  });
});
