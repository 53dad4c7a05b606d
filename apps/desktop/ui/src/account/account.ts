// The owner's account as this computer knows it, and the two ways of signing
// in: a provider page in the system browser that hands a one-time code back
// over the shell's loopback listener, or a six-digit code sent by e-mail.

import { create } from 'zustand';
import { signinCode, signinListen } from '../bridge/commands';
import { apiOrigin, apiRequest, isAllowedLink, keyForRequest, noAnswer, readBody } from '../api/client';
import { STORAGE_KEYS } from '../store/persist';
import { readJson, readKey, writeJson, writeKey } from '../store/storage';

export type Provider = 'google' | 'microsoft' | 'apple' | 'email';
export const PROVIDERS: Provider[] = ['google', 'microsoft', 'apple', 'email'];

export interface SigninIdentity {
  p: Provider;
  m: string;
  n?: string;
}

export interface AccountInfo {
  via: SigninIdentity | null;
  ids: SigninIdentity[];
}

export interface AccountState {
  signedIn: boolean | null;
  methods: Provider[] | null;
  account: AccountInfo | null;
  emails: string[];
}

const EMAILS_MAX = 5;
const EMAIL_LEN = 254;
const MASK_LEN = 120;
const NAME_LEN = 40;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const chars = (s: string) => Array.from(s);

export function readIdentity(v: unknown): SigninIdentity | null {
  if (!isObject(v)) return null;
  if (typeof v.p !== 'string' || !(PROVIDERS as string[]).includes(v.p)) return null;
  if (typeof v.m !== 'string' || chars(v.m).length > MASK_LEN) return null;
  const out: SigninIdentity = { p: v.p as Provider, m: v.m };
  if (typeof v.n === 'string') {
    const n = chars(v.n.trim()).slice(0, NAME_LEN).join('');
    if (n !== '') out.n = n;
  }
  return out;
}

export function readAccount(v: unknown): AccountInfo | null {
  if (!isObject(v)) return null;
  const ids = Array.isArray(v.ids) ? v.ids.map(readIdentity).filter((x): x is SigninIdentity => x !== null) : [];
  return { via: readIdentity(v.via), ids };
}

function readEmails(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  return v.filter((e): e is string => typeof e === 'string' && e.length <= EMAIL_LEN).slice(0, EMAILS_MAX);
}

function readSignedIn(): boolean | null {
  const v = readKey(STORAGE_KEYS.signedin);
  return v === '1' ? true : v === '0' ? false : null;
}

export function loadAccountState(): AccountState {
  return {
    signedIn: readSignedIn(),
    methods: null,
    account: readAccount(readJson(STORAGE_KEYS.account)),
    emails: readEmails(readJson(STORAGE_KEYS.emails)),
  };
}

export const accountStore = create<AccountState>()(() => loadAccountState());

/** Reads the stored state again, as a fresh page would. */
export function reloadAccount() {
  accountStore.setState(loadAccountState(), true);
}

export function setSignedIn(flag: boolean) {
  writeKey(STORAGE_KEYS.signedin, flag ? '1' : '0');
  if (flag) {
    accountStore.setState({ signedIn: true });
    return;
  }
  writeKey(STORAGE_KEYS.account, 'null');
  writeJson(STORAGE_KEYS.emails, []);
  accountStore.setState({ signedIn: false, account: null, emails: [] });
}

function setAccount(account: AccountInfo | null) {
  writeJson(STORAGE_KEYS.account, account);
  accountStore.setState({ account });
}

// ---- e-mail addresses --------------------------------------------------------

const EMAIL = /^[^\s@]+@[^\s@]+$/;

export function rememberEmail(address: unknown): void {
  if (typeof address !== 'string') return;
  const trimmed = address.trim();
  if (!EMAIL.test(trimmed) || trimmed.length > EMAIL_LEN) return;
  const lower = trimmed.toLowerCase();
  const emails = [lower, ...accountStore.getState().emails.filter((e) => e !== lower)].slice(0, EMAILS_MAX);
  writeJson(STORAGE_KEYS.emails, emails);
  accountStore.setState({ emails });
}

export function maskEmail(address: string): string {
  const lower = address.trim().toLowerCase();
  const at = lower.indexOf('@');
  if (at < 0) return lower;
  const local = chars(lower.slice(0, at));
  const keep = local.length <= 4 ? 1 : 2;
  return `${local.slice(0, keep).join('')}•••@${lower.slice(at + 1)}`;
}

/** The full address when it was used on this computer, else the masked one. */
export function displayEmail(masked: string, emails: readonly string[] = accountStore.getState().emails): string {
  return emails.find((e) => maskEmail(e) === masked) ?? masked;
}

/** What the top navigation shows for the account, or null. */
export function accountName(s: AccountState = accountStore.getState()): string | null {
  const via = s.account?.via;
  if (!s.signedIn || !via) return null;
  return via.n ?? displayEmail(via.m, s.emails);
}

// ---- refresh -----------------------------------------------------------------

export async function refreshAccount(): Promise<void> {
  if (apiOrigin() === '' || (await keyForRequest()) === null) return;
  const res = await apiRequest('/v1/usage');
  if (!res || !res.ok) return;
  const body = await readBody(res);
  if (!isObject(body)) return;
  if (typeof body.signedIn === 'boolean') {
    setSignedIn(body.signedIn);
    if (body.signedIn) setAccount(readAccount(body.account));
  }
  if (Array.isArray(body.signInWith)) {
    const offered = body.signInWith;
    accountStore.setState({ methods: PROVIDERS.filter((p) => offered.includes(p)) });
  }
}

export const REFRESH_EVERY_MS = 1_800_000;
export const FOCUS_GAP_MS = 60_000;

/** Refreshes now, every 30 minutes, and on focus a minute after the last run. */
export function startAccountRefresh(now: () => number = Date.now): () => void {
  let last = 0;
  const run = () => {
    last = now();
    void refreshAccount();
  };
  const onFocus = () => {
    if (now() - last >= FOCUS_GAP_MS) run();
  };
  run();
  const timer = setInterval(run, REFRESH_EVERY_MS);
  window.addEventListener('focus', onFocus);
  return () => {
    clearInterval(timer);
    window.removeEventListener('focus', onFocus);
  };
}

export async function signOut(): Promise<boolean> {
  const res = await apiRequest('/v1/signout', {});
  if (!res || !res.ok) return false;
  setSignedIn(false);
  return true;
}

// ---- browser sign-in -----------------------------------------------------------

// A claimed code whose account the API had not yet finished: later polls ask
// again instead of waiting for a code that the listener has already handed over.
let claimed = false;

export function listenSignin(title: string, text: string): Promise<number | null> {
  claimed = false;
  return signinListen(title, text);
}

export type StartResult = { url: string } | { error: 'offline' | 'sign_in' | 'not_ready' };

export async function startSignin(provider: Provider, port: number, link: boolean): Promise<StartResult> {
  if (apiOrigin() === '') return { error: 'not_ready' };
  if ((await keyForRequest()) === null) return { error: 'offline' };
  const body: Record<string, unknown> = { provider, port };
  if (link) body.link = true;
  const res = await apiRequest('/v1/auth/start', body, { noDevice: true });
  if (!res) return { error: noAnswer() };
  if (res.status === 403) return { error: 'sign_in' };
  if (!res.ok) return { error: 'not_ready' };
  const answer = await readBody(res);
  const url = isObject(answer) ? answer.url : undefined;
  if (typeof url !== 'string' || !isAllowedLink(url)) return { error: 'not_ready' };
  return { url };
}

export type CheckResult = 'ok' | 'waiting' | 'offline' | 'not_ready';
export type ClaimResult = CheckResult | 'late';

export async function checkSignin(): Promise<CheckResult> {
  const res = await apiRequest('/v1/restore/check');
  if (!res) return noAnswer();
  if (!res.ok) return 'not_ready';
  const body = await readBody(res);
  if (body === undefined) return 'not_ready';
  if (isObject(body) && body.done === true) {
    await refreshAccount();
    return 'ok';
  }
  return 'waiting';
}

export async function claimSignin(): Promise<ClaimResult> {
  const code = await signinCode();
  if (!code) return claimed ? checkSignin() : 'waiting';
  const res = await apiRequest('/v1/auth/claim', { code });
  if (!res) return noAnswer();
  if (res.status === 410) return 'late';
  if (!res.ok) return 'not_ready';
  const body = await readBody(res);
  if (isObject(body)) rememberEmail(body.email);
  claimed = true;
  return checkSignin();
}

// ---- e-mail sign-in -------------------------------------------------------------

let pendingEmail: string | null = null;

export type SendResult = 'ok' | 'limit' | 'offline' | 'not_ready';

export async function sendSigninEmail(email: string, link: boolean): Promise<SendResult> {
  const body: Record<string, unknown> = { email: email.trim() };
  if (link) body.link = true;
  const res = await apiRequest('/v1/restore/start', body);
  if (!res) return noAnswer();
  if (res.status === 429) return 'limit';
  if (!res.ok) return 'not_ready';
  pendingEmail = email;
  return 'ok';
}

export type ConfirmResult = 'ok' | 'wrong' | 'expired' | 'offline' | 'not_ready';

export async function confirmSigninCode(code: string): Promise<ConfirmResult> {
  const res = await apiRequest('/v1/restore/code', { code: code.replace(/\D/g, '') });
  if (!res) return noAnswer();
  if (res.status === 400) return 'wrong';
  if (res.status === 410) return 'expired';
  if (!res.ok) return 'not_ready';
  rememberEmail(pendingEmail);
  const result = await checkSignin();
  return result === 'waiting' ? 'not_ready' : result;
}
