import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell, type FakeShell } from '../test/fakeBridge';
import { prefsStore } from '../store/prefs';
import { MicTest } from './micTest';
import { VoiceInput, appendSpoken, downloadPercent } from './voiceInput';

const status = (over = {}) => ({ model: 'small', turbo_bytes: 1_600_000_000, small_bytes: 480_000_000, suggested: 'small', supported: true, slow: false, ...over });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

let shell: FakeShell;
beforeEach(() => {
  vi.useFakeTimers();
  shell = installShell();
  shell.answer('voice_cancel', null).answer('voice_gain', null);
});
afterEach(() => vi.useRealTimers());

describe('voice helpers', () => {
  it.each([
    [990, 1000, 99],
    [1000, 1000, 99],
    [0, 0, 0],
    [5, 0, 0],
    [333, 1000, 33],
  ])('%i of %i is %i %', (done, total, pct) => expect(downloadPercent(done, total)).toBe(pct));

  it.each([
    ['', ' hello ', 'hello'],
    ['my printer', 'is dead', 'my printer is dead'],
    ['typed', '   ', 'typed'],
    ['x'.repeat(1995), 'spoken words', `${'x'.repeat(1995)} spok`],
  ])('%j + %j', (typed, spoken, out) => expect(appendSpoken(typed, spoken)).toBe(out));
});

describe('voice input', () => {
  const make = () => {
    const got: string[] = [];
    return { v: new VoiceInput(() => 'de', (t) => got.push(t)), got };
  };

  it('listens with the preferred microphone, shows the words so far and adds the result', async () => {
    prefsStore.getState().set({ voiceMic: 'usb', voiceGain: 2 });
    let n = 0;
    shell
      .answer('voice_status', status())
      .answer('voice_start', null)
      .answer('voice_level', () => ({ level: 0.4, ended: ++n >= 2, sound: true, heard: true, text: 'hallo' }))
      .answer('voice_stop', 'hallo welt');
    const { v, got } = make();
    v.press();
    await vi.advanceTimersByTimeAsync(0);
    expect(v.state.phase).toBe('listening');
    expect(shell.calls.find((c) => c.name === 'voice_start')!.args).toEqual({ mic: 'usb', gain: 2, lang: 'de' });
    await vi.advanceTimersByTimeAsync(120);
    expect(v.state).toMatchObject({ level: 0.4, partial: 'hallo' });
    await vi.advanceTimersByTimeAsync(120);
    expect(v.state.phase).toBe('idle');
    expect(got).toEqual(['hallo welt']);
    expect(shell.calls.find((c) => c.name === 'voice_stop')!.args).toEqual({ lang: 'de' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(shell.names().filter((x) => x === 'voice_level')).toHaveLength(2);
  });

  it.each([
    [{ supported: false }, null, 'cpu'],
    [{}, 'no_mic', 'no_mic'],
    [{}, 'device busy', 'mic'],
  ])('status %j with start error %j gives %s', async (over, startError, error) => {
    shell.answer('voice_status', status(over)).answer('voice_start', () => {
      if (startError) throw startError;
      return null;
    });
    const { v } = make();
    v.press();
    await vi.advanceTimersByTimeAsync(0);
    expect(v.state).toMatchObject({ phase: 'idle', error });
  });

  it.each([
    ['silent', 'silent'],
    ['quiet', 'quiet'],
    ['no_model', 'recognise'],
  ])('stop error %s gives %s', async (e, error) => {
    shell.answer('voice_status', status()).answer('voice_start', null).answer('voice_stop', () => {
      throw e;
    });
    const { v } = make();
    v.press();
    await vi.advanceTimersByTimeAsync(0);
    v.press();
    await vi.advanceTimersByTimeAsync(0);
    expect(v.state).toMatchObject({ phase: 'idle', error });
  });

  it('runs one stop at a time, hints after 15 s and ignores an answer after dismissal', async () => {
    const answer = deferred<string>();
    shell.answer('voice_status', status()).answer('voice_start', null).answer('voice_stop', () => answer.promise);
    const { v, got } = make();
    v.press();
    await vi.advanceTimersByTimeAsync(0);
    void v.stop();
    void v.stop();
    v.press();
    await vi.advanceTimersByTimeAsync(14_999);
    expect(v.state).toMatchObject({ phase: 'recognising', slow: false });
    await vi.advanceTimersByTimeAsync(1);
    expect(v.state.slow).toBe(true);
    expect(shell.names().filter((x) => x === 'voice_stop')).toHaveLength(1);
    v.dismiss();
    expect(v.state).toMatchObject({ phase: 'idle', slow: false });
    answer.resolve('too late');
    await vi.advanceTimersByTimeAsync(0);
    expect(got).toEqual([]);
  });

  it('offers the model, shows the download and then listens', async () => {
    let installed: string | null = null;
    const done = deferred<null>();
    let progress: [number, number] = [0, 0];
    shell
      .answer('voice_status', () => status({ model: installed, suggested: 'turbo' }))
      .answer('voice_download', () => done.promise)
      .answer('voice_download_progress', () => progress)
      .answer('voice_start', null);
    const { v } = make();
    v.press();
    await vi.advanceTimersByTimeAsync(0);
    expect(v.state.phase).toBe('offer');
    void v.download();
    await vi.advanceTimersByTimeAsync(500);
    expect(v.state).toMatchObject({ phase: 'downloading', percent: 0 });
    progress = [990, 1000];
    v.press();
    await vi.advanceTimersByTimeAsync(500);
    expect(v.state).toMatchObject({ phase: 'downloading', percent: 99 });
    expect(shell.calls.find((c) => c.name === 'voice_download')!.args).toEqual({ model: 'turbo' });
    installed = 'turbo';
    done.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(v.state.phase).toBe('listening');
  });

  it('a failed download returns to the offer; the lighter model only reads the status again', async () => {
    shell.answer('voice_status', status({ model: 'turbo', slow: true })).answer('voice_download_progress', [0, 0]).answer('voice_download', () => {
      throw 'network';
    });
    const { v } = make();
    await v.download('turbo');
    expect(v.state).toMatchObject({ phase: 'offer', error: 'download' });
    await v.useLighter();
    expect(v.state).toMatchObject({ phase: 'idle', error: 'download' });
    shell.answer('voice_download', null);
    await v.useLighter();
    expect(v.state).toMatchObject({ phase: 'idle', error: null });
    expect(shell.names().includes('voice_start')).toBe(false);
    expect(v.slowComputer(false)).toBe(true);
    v.keepBig();
    expect(v.slowComputer()).toBe(false);
  });

  // Only trouble with the connection, or a server that may come back, gets
  // the internet hint; a refusal that would answer the same on every retry,
  // a file that fails its check and a full disk each say so in their own words.
  it.each([
    ['Failed to connect to huggingface.co port 443 after 20001 ms: Timeout was reached', 'download'],
    ['Could not resolve host: huggingface.co', 'download'],
    ['', 'download'],
    ['download: HTTP 503 Service Unavailable', 'download'],
    ['download: HTTP 500 Internal Server Error', 'download'],
    ['download: HTTP 429 Too Many Requests', 'download'],
    ['download: HTTP 408 Request Timeout', 'download'],
    ['download: HTTP 403 Forbidden', 'download_failed'],
    ['download: HTTP 404 Not Found', 'download_failed'],
    ['download: HTTP 410 Gone', 'download_failed'],
    ['download: HTTP 416 Range Not Satisfiable', 'download_failed'],
    ['download: HTTP 599 <unknown status code>', 'download'],
    ['the downloaded file is not the expected model', 'download_check'],
    ['No space left on device', 'download_space'],
    ['Permission denied', 'download_failed'],
  ])('a download refused with "%s" shows %s', async (text, error) => {
    shell.answer('voice_status', status({ model: null })).answer('voice_download_progress', [0, 0]).answer('voice_download', () => {
      throw text;
    });
    const { v } = make();
    await v.download('small');
    expect(v.state).toMatchObject({ phase: 'offer', error });
  });
});

describe('microphone test', () => {
  it.each([
    [[{ sound: true, heard: true }], 'ok'],
    [[{ sound: true, heard: false }, { sound: false, heard: false }], 'quiet'],
    [[{ sound: false, heard: false }], 'silent'],
  ])('levels %j give %s', async (levels, result) => {
    let i = 0;
    shell.answer('voice_start', null).answer('voice_level', () => {
      const l = levels[Math.min(i, levels.length - 1)];
      i++;
      return { level: 0.2, ended: i >= levels.length, text: '', ...l };
    });
    const t = new MicTest();
    await t.press('mic1', 1.5);
    expect(shell.calls.find((c) => c.name === 'voice_start')!.args).toEqual({ mic: 'mic1', gain: 1.5, test: true });
    t.gain(2);
    await vi.advanceTimersByTimeAsync(120 * levels.length);
    expect(t.state).toEqual({ testing: false, level: 0, result });
    expect(shell.names()).toContain('voice_cancel');
    expect(shell.calls.find((c) => c.name === 'voice_gain')!.args).toEqual({ gain: 2 });
  });

  it.each([
    ['no_mic', 'no_mic'],
    ['anything', 'mic'],
  ])('start error %s gives %s', async (e, result) => {
    shell.answer('voice_start', () => {
      throw e;
    });
    const t = new MicTest();
    await t.press('', 1);
    expect(t.state).toMatchObject({ testing: false, result });
  });

  it('closes a microphone that opens after the chat was left', async () => {
    const opened = deferred<null>();
    shell.calls = [];
    shell.answer('voice_status', status()).answer('voice_start', () => opened.promise);
    const v = new VoiceInput(() => 'en', () => {});
    v.press();
    await vi.advanceTimersByTimeAsync(0);
    v.close();
    opened.resolve(null);
    await vi.advanceTimersByTimeAsync(500);
    expect(shell.names()).toEqual(['voice_status', 'voice_start', 'voice_cancel']);
  });

  it('a second press ends the test, and leaving cancels it', async () => {
    shell.answer('voice_start', null).answer('voice_level', { level: 0.1, ended: false, sound: true, heard: false, text: '' });
    const t = new MicTest();
    await t.press('', 1);
    await vi.advanceTimersByTimeAsync(240);
    await t.press('', 1);
    expect(t.state).toEqual({ testing: false, level: 0, result: 'quiet' });
    await t.press('', 1);
    t.close();
    expect(shell.names().filter((n) => n === 'voice_cancel')).toHaveLength(2);
  });
});
