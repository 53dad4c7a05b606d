import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { accountStore } from './account/account';
import { resetOriginsForTests, setOriginsForTests } from './api/client';
import { trackUsage } from './settings/track';
import { navStore } from './store/nav';
import { defaultPrefs, prefsStore } from './store/prefs';
import { installShell } from './test/fakeBridge';
import { countEvent, counterKey, readCounters, sendEvents, sendPing, useUsageStats } from './usage';

const DAY1 = Date.UTC(2026, 11, 16, 23, 0);
const DAY2 = Date.UTC(2026, 11, 17, 1, 0);

type Sent = { url: string; headers: Record<string, string>; body: Record<string, unknown> };
let sent: Sent[] = [];
let answer: (url: string) => number | 'network' = () => 204;

beforeEach(() => {
  sent = [];
  answer = () => 204;
  setOriginsForTests('https://api.test');
  prefsStore.getState().set({ ...defaultPrefs, onboarded: true });
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    sent.push({ url, headers: init.headers as Record<string, string>, body: JSON.parse(String(init.body)) });
    const a = answer(url);
    if (a === 'network') throw new TypeError('Failed to fetch');
    return new Response(null, { status: a });
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  resetOriginsForTests();
});

const stored = () => JSON.parse(localStorage.getItem('kx.events') ?? 'null');

describe('counting', () => {
  it.each([
    ['found', undefined, 'found'],
    ['found', 'Disk Low!', 'found:disk_low_'],
    ['screen', 'a-b_C d/é', 'screen:a-b_c_d__'],
    ['x', 'y'.repeat(60), `x:${'y'.repeat(48)}`],
    ['lang', 'pt-BR 😀', 'lang:pt-br__'],
  ])('%s with %s is kept as %s', (event, detail, key) => expect(counterKey(event, detail)).toBe(key));

  it('caps a count at 200 and keys at 60, still counting the stored ones', () => {
    for (let i = 0; i < 250; i++) countEvent('undo');
    expect(stored()).toEqual({ undo: 200 });
    for (let i = 0; i < 60; i++) countEvent('k', String(i));
    expect(Object.keys(stored())).toHaveLength(60);
    expect(stored()['k:58']).toBe(1);
    countEvent('k', '1');
    expect(stored()['k:1']).toBe(2);
    expect('k:59' in stored()).toBe(false);
  });

  it('counts nothing while statistics are off and reads a stored non-object as empty', () => {
    localStorage.setItem('kx.events', '[1,2]');
    expect(readCounters()).toEqual({});
    prefsStore.getState().set({ usageStats: false });
    countEvent('undo');
    expect(localStorage.getItem('kx.events')).toBe('[1,2]');
  });
});

describe('sending', () => {
  it('pings once a UTC day, first:true only the first time, and retries after a failure', async () => {
    answer = () => 'network';
    await sendPing(DAY1);
    answer = () => 200;
    await sendPing(DAY1);
    await sendPing(DAY1 + 1000);
    await sendPing(DAY2);
    expect(sent.map((s) => s.body)).toEqual([{ first: true }, { first: true }, { first: false }]);
    expect(sent[0]).toMatchObject({ url: 'https://api.test/v1/ping', headers: { 'content-type': 'application/json' } });
    expect(sent[0].headers).not.toHaveProperty('authorization');
    expect(localStorage.getItem('kx.ping')).toBe('2026-12-17');
  });

  it('counts os, version and language once a UTC day with the counters', async () => {
    answer = () => 500;
    countEvent('undo');
    await sendEvents(DAY1);
    await sendEvents(DAY1 + 1000);
    expect(sent[1].body).toEqual({ e: { undo: 1, 'os:windows': 1, 'version:0_9_25': 1, 'lang:en': 1 }, s: { os: 'windows', v: '0_9_25', lang: 'en' } });
    await sendEvents(DAY2);
    expect(sent[2].body.e).toMatchObject({ 'os:windows': 2 });
  });

  it.each([
    [200, null],
    [400, null],
    [429, { undo: 1 }],
    [503, { undo: 1 }],
    ['network' as const, { undo: 1 }],
  ])('after an answer %s the counters are %o', async (status, left) => {
    localStorage.setItem('kx.events.day', '2026-12-16');
    countEvent('undo');
    answer = () => status;
    await sendEvents(DAY1);
    expect(stored()).toEqual(left);
  });

  it('sends nothing without counters or without an API origin', async () => {
    localStorage.setItem('kx.events.day', '2026-12-16');
    await sendEvents(DAY1);
    setOriginsForTests('');
    countEvent('undo');
    await sendEvents(DAY1);
    await sendPing(DAY1);
    expect(sent).toEqual([]);
  });
});

describe('schedule and tracking', () => {
  function Stats({ on }: { on: boolean }) {
    useUsageStats(on);
    return null;
  }

  it('inside the shell sends at once and hourly; off drops the counters and sends nothing', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(Date.UTC(2026, 11, 16, 8, 0));
    installShell();
    countEvent('undo');
    const view = render(<Stats on />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
    expect(sent.map((s) => new URL(s.url).pathname)).toEqual(['/v1/ping', '/v1/events']);
    countEvent('undo');
    await act(async () => void (await vi.advanceTimersByTimeAsync(3_600_000)));
    expect(sent.map((s) => new URL(s.url).pathname)).toEqual(['/v1/ping', '/v1/events', '/v1/events']);
    view.rerender(<Stats on={false} />);
    countEvent('undo');
    expect(stored()).toEqual({ undo: 1 });
    view.rerender(<Stats on={false} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(7_200_000)));
    expect(sent).toHaveLength(3);
  });

  it('counts screens, onboarding, switches and a completed sign-in; turning statistics off drops the counters', () => {
    prefsStore.getState().set({ onboarded: false });
    accountStore.setState({ signedIn: false, account: null });
    const stop = trackUsage();
    try {
      navStore.getState().go('history');
      prefsStore.getState().set({ onboarded: true, autopilot: true, sound: false, theme: 'dark' });
      accountStore.setState({ signedIn: true });
      accountStore.setState({ account: { via: { p: 'google', m: 'an•••@x.org' }, ids: [] } });
      expect(stored()).toEqual({
        'screen:history': 1,
        onboarded: 1,
        'setting:autopilot_on': 1,
        'setting:sound_off': 1,
        'signin_done:google': 1,
      });
      prefsStore.getState().set({ usageStats: false });
      expect(stored()).toBeNull();
      prefsStore.getState().set({ usageStats: true });
      navStore.getState().go('home');
      expect(stored()).toEqual({ 'screen:home': 1 });
    } finally {
      stop();
    }
  });
});
