import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell } from '../test/fakeBridge';
import { FakeApi } from '../api/fakeApi';
import { LICENSE_KEY, resetOriginsForTests, setOriginsForTests } from '../api/client';
import {
  accountName,
  accountStore,
  claimSignin,
  confirmSigninCode,
  displayEmail,
  listenSignin,
  maskEmail,
  refreshAccount,
  reloadAccount,
  rememberEmail,
  sendSigninEmail,
  signOut,
  startAccountRefresh,
  startSignin,
} from './account';

let api: FakeApi;
beforeEach(() => {
  setOriginsForTests('https://api.test', 'https://site.test');
  localStorage.setItem(LICENSE_KEY, 'k');
  reloadAccount();
  api = new FakeApi().install();
});
afterEach(() => {
  resetOriginsForTests();
  vi.useRealTimers();
});

describe('stored state', () => {
  it.each([
    [null, null],
    ['1', true],
    ['0', false],
    ['yes', null],
  ])('kolvex.signedin %s reads %s', (stored, signedIn) => {
    if (stored !== null) localStorage.setItem('kolvex.signedin', stored);
    reloadAccount();
    expect(accountStore.getState().signedIn).toBe(signedIn);
  });

  it('keeps only short text addresses, at most five, and reads broken JSON as empty', () => {
    localStorage.setItem('kolvex.emails', JSON.stringify(['a@b.c', 5, 'x'.repeat(255), 'b@b.c', 'c@c.c', 'd@d.d', 'e@e.e', 'f@f.f']));
    localStorage.setItem('kolvex.account', '{broken');
    reloadAccount();
    expect([accountStore.getState().emails, accountStore.getState().account]).toEqual([['a@b.c', 'b@b.c', 'c@c.c', 'd@d.d', 'e@e.e'], null]);
  });
});

describe('e-mail addresses', () => {
  it.each([
    ['Maria.Lopez@Example.com', 'ma•••@example.com'],
    ['  anna@mail.org ', 'a•••@mail.org'],
    ['bob@x.io', 'b•••@x.io'],
    ['peter@x.io', 'pe•••@x.io'],
  ])('masks %s as %s', (address, masked) => {
    expect(maskEmail(address)).toBe(masked);
  });

  it('keeps the newest five, moves a repeated one to the front, and ignores what is not an address', () => {
    for (const e of ['1@a.b', '2@a.b', '3@a.b', '4@a.b', '5@a.b']) rememberEmail(e);
    rememberEmail(' 3@A.B ');
    rememberEmail('6@a.b');
    for (const bad of ['no-at', 'a@@b', 'a b@c.d', '@c.d', 42, `${'x'.repeat(250)}@a.bc`]) rememberEmail(bad);
    expect(JSON.parse(localStorage.getItem('kolvex.emails')!)).toEqual(['6@a.b', '3@a.b', '5@a.b', '4@a.b', '2@a.b']);
  });

  it('shows a full address only when it was used here', () => {
    rememberEmail('maria@example.com');
    expect([displayEmail('ma•••@example.com'), displayEmail('jo•••@example.com')]).toEqual(['maria@example.com', 'jo•••@example.com']);
  });
});

describe('refreshAccount', () => {
  it('takes the offered methods in their fixed order and the account with only valid identities', async () => {
    api.on('GET /v1/usage', {
      body: {
        signedIn: true,
        signInWith: ['email', 'google', 'fax'],
        account: {
          via: { p: 'google', m: 'ma•••@gmail.com', n: '  Maria Lopez de la Fuente y Garcia Marquez  ' },
          ids: [
            { p: 'google', m: 'ma•••@gmail.com' },
            { p: 'fax', m: 'x' },
            { p: 'email', m: 7 },
            { p: 'apple', m: 'y'.repeat(121) },
            { p: 'email', m: 'ma•••@example.com', n: '   ' },
          ],
        },
      },
    });
    await refreshAccount();
    const s = accountStore.getState();
    expect(s.methods).toEqual(['google', 'email']);
    expect(s.signedIn).toBe(true);
    expect(s.account).toEqual({
      via: { p: 'google', m: 'ma•••@gmail.com', n: 'Maria Lopez de la Fuente y Garcia Marque' },
      ids: [{ p: 'google', m: 'ma•••@gmail.com' }, { p: 'email', m: 'ma•••@example.com' }],
    });
    expect(JSON.parse(localStorage.getItem('kolvex.account')!)).toEqual(s.account);
    expect(accountName()).toBe('Maria Lopez de la Fuente y Garcia Marque');
  });

  it.each([
    ['a server failure', { status: 500, body: { signedIn: false } }],
    ['an unreadable body', { status: 200, body: '<html>' }],
    ['no network', 'network' as const],
  ])('keeps the known state on %s', async (_n, reply) => {
    localStorage.setItem('kolvex.signedin', '1');
    reloadAccount();
    api.on('GET /v1/usage', reply);
    await refreshAccount();
    expect(accountStore.getState().signedIn).toBe(true);
  });

  it('refreshes every half hour, and on focus only a minute after the last run', async () => {
    vi.useFakeTimers();
    api.on('GET /v1/usage', { body: {} });
    const stop = startAccountRefresh();
    const count = async () => {
      await vi.advanceTimersByTimeAsync(0);
      return api.sent.length;
    };
    expect(await count()).toBe(1);
    await vi.advanceTimersByTimeAsync(59_000);
    window.dispatchEvent(new Event('focus'));
    expect(await count()).toBe(1);
    await vi.advanceTimersByTimeAsync(1_000);
    window.dispatchEvent(new Event('focus'));
    expect(await count()).toBe(2);
    await vi.advanceTimersByTimeAsync(1_800_000 - 60_000);
    expect(await count()).toBe(3);
    stop();
    await vi.advanceTimersByTimeAsync(3_600_000);
    window.dispatchEvent(new Event('focus'));
    expect(await count()).toBe(3);
  });
});

describe('signOut', () => {
  it('forgets the account and the addresses when the API agrees', async () => {
    rememberEmail('a@b.cd');
    api.on('POST /v1/signout', { status: 204 });
    expect(await signOut()).toBe(true);
    expect([localStorage.getItem('kolvex.signedin'), localStorage.getItem('kolvex.account'), localStorage.getItem('kolvex.emails')]).toEqual([
      '0',
      'null',
      '[]',
    ]);
  });

  it('changes nothing when the API refuses', async () => {
    localStorage.setItem('kolvex.signedin', '1');
    reloadAccount();
    api.on('POST /v1/signout', { status: 401 });
    expect(await signOut()).toBe(false);
    expect(accountStore.getState().signedIn).toBe(true);
  });
});

describe('browser sign-in', () => {
  it.each([
    ['a provider page', { body: { url: 'https://accounts.google.com/o?x=1' } }, { url: 'https://accounts.google.com/o?x=1' }],
    ['a plain http page', { body: { url: 'http://accounts.google.com/o' } }, { error: 'not_ready' }],
    ['an unlisted host', { body: { url: 'https://evil.test/o' } }, { error: 'not_ready' }],
    ['no url', { body: {} }, { error: 'not_ready' }],
    ['a refusal to sign in', { status: 403 }, { error: 'sign_in' }],
    ['another failure', { status: 500 }, { error: 'not_ready' }],
    ['no network', 'network' as const, { error: 'offline' }],
  ])('start answers %s', async (_n, reply, result) => {
    api.on('POST /v1/auth/start', reply);
    expect(await startSignin('google', 4321, false)).toEqual(result);
  });

  it('starts without the device header and marks an added method', async () => {
    installShell().answer('device_id', 'dev');
    api.on('POST /v1/auth/start', { body: { url: 'https://accounts.google.com/' } });
    await startSignin('microsoft', 5000, true);
    expect(api.last('POST /v1/auth/start')).toMatchObject({
      headers: { authorization: 'Bearer k', 'content-type': 'application/json' },
      body: { provider: 'microsoft', port: 5000, link: true },
    });
    expect(api.last('POST /v1/auth/start')!.headers['x-kolvex-device']).toBeUndefined();
  });

  it('answers not_ready without an API and offline without a key', async () => {
    setOriginsForTests('');
    expect(await startSignin('google', 1, false)).toEqual({ error: 'not_ready' });
    setOriginsForTests('https://api.test');
    localStorage.removeItem(LICENSE_KEY);
    api.on('POST /v1/register', { status: 429 });
    expect(await startSignin('google', 1, false)).toEqual({ error: 'offline' });
  });

  it('claims the loopback code once and then follows the account', async () => {
    let codes = ['c'.repeat(43)];
    const done = [false, true];
    installShell()
      .answer('device_id', null)
      .answer('signin_listen', 4000)
      .answer('signin_code', () => codes.shift() ?? null);
    api
      .on('POST /v1/auth/claim', { body: { email: 'Maria@Example.com' } })
      .on('GET /v1/restore/check', () => ({ body: { done: done.shift() } }))
      .on('GET /v1/usage', { body: { signedIn: true } });
    expect(await listenSignin('t', 'x')).toBe(4000);
    expect(await claimSignin()).toBe('waiting');
    expect(await claimSignin()).toBe('ok');
    expect(api.paths()).toEqual(['POST /v1/auth/claim', 'GET /v1/restore/check', 'GET /v1/restore/check', 'GET /v1/usage']);
    expect(api.last('POST /v1/auth/claim')!.body).toEqual({ code: 'c'.repeat(43) });
    expect(accountStore.getState().emails).toEqual(['maria@example.com']);
    codes = [];
    await listenSignin('t', 'x');
    expect(await claimSignin()).toBe('waiting');
  });

  it.each([
    [{ status: 410 }, 'late'],
    [{ status: 500 }, 'not_ready'],
    ['network' as const, 'offline'],
  ])('a claim answered %j gives %s', async (reply, result) => {
    installShell().answer('device_id', null).answer('signin_code', 'code');
    api.on('POST /v1/auth/claim', reply);
    expect(await claimSignin()).toBe(result);
  });

  it('waits while the shell has no code or cannot be asked', async () => {
    expect(await claimSignin()).toBe('waiting');
    expect(api.sent).toEqual([]);
  });
});

describe('e-mail sign-in', () => {
  it.each([
    [{ status: 204 }, 'ok'],
    [{ status: 429 }, 'limit'],
    [{ status: 400 }, 'not_ready'],
    ['network' as const, 'offline'],
  ])('sending answered %j gives %s', async (reply, result) => {
    api.on('POST /v1/restore/start', reply);
    expect(await sendSigninEmail('  a@b.cd ', false)).toBe(result);
    expect(api.last('POST /v1/restore/start')!.body).toEqual({ email: 'a@b.cd' });
  });

  it.each([
    [{ status: 400 }, 'wrong'],
    [{ status: 410 }, 'expired'],
    [{ status: 500 }, 'not_ready'],
    ['network' as const, 'offline'],
  ])('a code answered %j gives %s', async (reply, result) => {
    api.on('POST /v1/restore/code', reply);
    expect(await confirmSigninCode('123456')).toBe(result);
  });

  it('sends the bare digits and remembers the address once the account is done', async () => {
    api
      .on('POST /v1/restore/start', { status: 204 })
      .on('POST /v1/restore/code', { status: 204 })
      .on('GET /v1/restore/check', { body: { done: true } })
      .on('GET /v1/usage', { body: { signedIn: true } });
    await sendSigninEmail('Ann@Mail.org', true);
    expect(api.last('POST /v1/restore/start')!.body).toEqual({ email: 'Ann@Mail.org', link: true });
    expect(await confirmSigninCode(' 123-456 ')).toBe('ok');
    expect(api.last('POST /v1/restore/code')!.body).toEqual({ code: '123456' });
    expect(accountStore.getState().emails).toEqual(['ann@mail.org']);
  });

  it('reads an accepted code whose account is not finished as not ready', async () => {
    api.on('POST /v1/restore/code', { status: 204 }).on('GET /v1/restore/check', { body: { done: false } });
    expect(await confirmSigninCode('123456')).toBe('not_ready');
  });
});
