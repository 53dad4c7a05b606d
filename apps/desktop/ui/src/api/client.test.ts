import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell } from '../test/fakeBridge';
import { FakeApi } from './fakeApi';
import {
  LICENSE_AUTO_KEY,
  LICENSE_KEY,
  REQUEST_TIMEOUT_MS,
  apiOrigin,
  apiRequest,
  ensureInstallKey,
  isAllowedLink,
  openLink,
  resetOriginsForTests,
  setOriginsForTests,
  sitePageUrl,
} from './client';

let api: FakeApi;
beforeEach(() => {
  setOriginsForTests('https://api.test/', 'https://site.test/');
  api = new FakeApi().install();
});
afterEach(() => resetOriginsForTests());

describe('install key', () => {
  it.each([
    ['blanks around the key are dropped', { status: 200, body: { key: '  k-123 \n' } }, 'ok', 'k-123', '1'],
    ['an empty key stores nothing', { status: 200, body: { key: '' } }, 'error', null, null],
    ['a key that is not text stores nothing', { status: 200, body: { key: 7 } }, 'error', null, null],
    ['an unreadable answer stores nothing', { status: 200, body: 'not json' }, 'error', null, null],
    ['too many registrations', { status: 429 }, 'limit', null, null],
    ['a server failure', { status: 503 }, 'error', null, null],
    ['no network', 'network' as const, 'offline', null, null],
  ])('%s', async (_name, reply, result, key, auto) => {
    api.on('POST /v1/register', reply);
    expect(await ensureInstallKey()).toBe(result);
    expect([localStorage.getItem(LICENSE_KEY), localStorage.getItem(LICENSE_AUTO_KEY)]).toEqual([key, auto]);
  });

  it('registers with no headers and no body, and never again once a key is stored', async () => {
    api.on('POST /v1/register', { body: { key: 'k1' } });
    await ensureInstallKey();
    await ensureInstallKey();
    expect(api.sent).toEqual([{ method: 'POST', path: '/v1/register', headers: {}, body: undefined }]);
  });

  it('sends one registration for every caller that asks while it runs', async () => {
    let open!: () => void;
    const gate = new Promise<void>((r) => (open = r));
    api.on('POST /v1/register', { body: { key: 'k1' } }).on('GET /v1/usage', { body: {} });
    const real = globalThis.fetch;
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => (await gate, real(url, init)));
    const asked = Promise.all([ensureInstallKey(), ensureInstallKey(), apiRequest('/v1/usage')]);
    await Promise.resolve();
    open();
    const [first, second, usage] = await asked;
    expect([first, second, usage?.status]).toEqual(['ok', 'ok', 200]);
    expect(api.paths().filter((p) => p === 'POST /v1/register')).toHaveLength(1);
  });

  it('gives up on a stalled registration and a stalled request', async () => {
    vi.useFakeTimers();
    try {
      // Settles only when aborted: without a time-out it would wait for ever.
      vi.stubGlobal('fetch', (_u: string, init: RequestInit) => new Promise((_, reject) => init.signal?.addEventListener('abort', () => reject(new Error('aborted')))));
      const key = ensureInstallKey();
      await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
      expect(await key).toBe('offline');
      localStorage.setItem(LICENSE_KEY, 'k');
      const usage = apiRequest('/v1/usage');
      await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
      expect(await usage).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('needs nothing when the build has no API', async () => {
    setOriginsForTests('');
    expect(await ensureInstallKey()).toBe('ok');
    expect(await apiRequest('/v1/usage')).toBeNull();
    expect(api.sent).toEqual([]);
  });
});

describe('apiRequest', () => {
  it('sends nothing when no key can be had', async () => {
    api.on('POST /v1/register', { status: 429 });
    expect(await apiRequest('/v1/usage')).toBeNull();
    expect(api.paths()).toEqual(['POST /v1/register']);
  });

  it('puts the key in a header, never in the address, with the device header inside the shell', async () => {
    localStorage.setItem(LICENSE_KEY, 'secret');
    installShell().answer('device_id', 'abc123');
    api.on('GET /v1/usage', { body: {} }).on('POST /v1/signout', { status: 204 });
    expect((await apiRequest('/v1/usage'))?.status).toBe(200);
    expect((await apiRequest('/v1/signout', {}))?.status).toBe(204);
    expect(api.sent).toEqual([
      { method: 'GET', path: '/v1/usage', headers: { authorization: 'Bearer secret', 'x-kolvex-device': 'abc123' }, body: undefined },
      {
        method: 'POST',
        path: '/v1/signout',
        headers: { authorization: 'Bearer secret', 'x-kolvex-device': 'abc123', 'content-type': 'application/json' },
        body: {},
      },
    ]);
  });

  it('leaves the device header out outside the shell, when the shell has no id, or when asked', async () => {
    localStorage.setItem(LICENSE_KEY, 'k');
    api.on('GET /v1/usage', { body: {} });
    await apiRequest('/v1/usage');
    const shell = installShell().answer('device_id', () => Promise.reject('no hardware id'));
    await apiRequest('/v1/usage');
    await apiRequest('/v1/usage');
    shell.answer('device_id', 'late');
    await apiRequest('/v1/usage', undefined, { noDevice: true });
    expect(api.sent.map((r) => r.headers)).toEqual(Array(4).fill({ authorization: 'Bearer k' }));
    expect(shell.names().filter((n) => n === 'device_id')).toHaveLength(1);
  });

  it('answers null on a network failure and the response on any status', async () => {
    localStorage.setItem(LICENSE_KEY, 'k');
    api.on('GET /v1/a', 'network').on('GET /v1/b', { status: 500 });
    expect(await apiRequest('/v1/a')).toBeNull();
    expect((await apiRequest('/v1/b'))?.status).toBe(500);
  });
});

describe('links', () => {
  it.each([
    ['https://site.test/terms.html', true],
    ['https://accounts.google.com/o/oauth2/auth?x=1', true],
    ['https://login.microsoftonline.com/common/oauth2', true],
    ['http://site.test/terms.html', false],
    ['https://evil.test/?https://site.test', false],
    ['https://site.test.evil.test/', false],
    ['javascript:alert(1)', false],
    ['not a url', false],
    ['https://appleid.apple.com/auth', false],
  ])('%s allowed: %s', (url, allowed) => {
    expect(isAllowedLink(url)).toBe(allowed);
  });

  it('builds site pages without a doubled slash', () => {
    expect([apiOrigin(), sitePageUrl('privacy')]).toEqual(['https://api.test', 'https://site.test/privacy.html']);
  });

  it('opens only allowed links, through the shell when there is one', async () => {
    const shell = installShell().answer('plugin:opener|open_url', null);
    await openLink('http://site.test/x');
    await openLink('https://site.test/x');
    expect(shell.calls.filter((c) => c.name === 'plugin:opener|open_url').map((c) => c.args)).toEqual([{ url: 'https://site.test/x' }]);
  });
});
