// The one road to the product's web API: the install key the API issued to
// this installation goes in the Authorization header (never in a URL, never
// in a log), the device id in a header of its own.

import { isDesktop } from '../bridge/bridge';
import { deviceId, openUrl } from '../bridge/commands';
import { readKey, writeKey } from '../store/storage';

export const LICENSE_KEY = 'kolvex.license';
export const LICENSE_AUTO_KEY = 'kolvex.license.auto';
export const DEVICE_HEADER = 'x-kolvex-device';

// The same origins the page's security policy lets it reach; a build may
// point them elsewhere.
const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};
// Unit tests run with no API unless they point one at a stand-in, so nothing
// they do can reach the real service.
export const PRODUCT_API_ORIGIN = 'https://api.kolvex.app';
export const PRODUCT_SITE_ORIGIN = 'https://kolvex.app';
const DEFAULT_API = env.VITE_KOLVEX_API ?? (env.MODE === 'test' ? '' : PRODUCT_API_ORIGIN);
const DEFAULT_SITE = env.VITE_KOLVEX_SITE ?? PRODUCT_SITE_ORIGIN;
const PROVIDER_HOSTS = ['accounts.google.com', 'login.microsoftonline.com'];

let origins = { api: DEFAULT_API, site: DEFAULT_SITE };

/** Tests point the client at a local server, or at none. */
export function setOriginsForTests(api: string, site = DEFAULT_SITE) {
  origins = { api, site };
}
export function resetOriginsForTests() {
  origins = { api: DEFAULT_API, site: DEFAULT_SITE };
}

function trimSlash(origin: string): string {
  return origin.endsWith('/') ? origin.slice(0, -1) : origin;
}

/** The API origin without a trailing "/", or "" when the build has none. */
export function apiOrigin(): string {
  return trimSlash(origins.api);
}

export function siteOrigin(): string {
  return trimSlash(origins.site);
}

export function installKey(): string | null {
  const key = readKey(LICENSE_KEY);
  return key && key.trim() !== '' ? key : null;
}

export type KeyResult = 'ok' | 'offline' | 'limit' | 'error';

/** How long one request to the product API may take, its answer's body included. */
export const REQUEST_TIMEOUT_MS = 20_000;

/**
 * fetch, aborted after `ms` or when the caller's own signal fires. The clock
 * keeps running while the body is read, so a server that sends its headers
 * and then stalls cannot hold the caller either.
 */
export async function fetchWithin(url: string, init: RequestInit = {}, ms = REQUEST_TIMEOUT_MS): Promise<Response> {
  const abort = new AbortController();
  const outer = init.signal;
  if (outer?.aborted) abort.abort();
  else outer?.addEventListener('abort', () => abort.abort(), { once: true });
  const timer = setTimeout(() => abort.abort(), ms);
  try {
    return await fetch(url, { ...init, signal: abort.signal });
  } catch (e) {
    clearTimeout(timer);
    throw e;
  }
}

// Everyone who needs the key while it is being asked for waits for the same
// request: two registrations would issue two keys, and only the last would stay.
let registering: Promise<KeyResult> | null = null;

export function ensureInstallKey(): Promise<KeyResult> {
  if (installKey() !== null || apiOrigin() === '') return Promise.resolve('ok');
  registering ??= register().finally(() => {
    registering = null;
  });
  return registering;
}

async function register(): Promise<KeyResult> {
  let res: Response;
  try {
    res = await fetchWithin(`${apiOrigin()}/v1/register`, { method: 'POST' });
  } catch {
    return 'offline';
  }
  if (res.status === 429) return 'limit';
  if (!res.ok) return 'error';
  let key: unknown;
  try {
    key = ((await res.json()) as { key?: unknown } | null)?.key;
  } catch {
    return 'error';
  }
  if (typeof key !== 'string' || key.trim() === '') return 'error';
  writeKey(LICENSE_KEY, key.trim());
  writeKey(LICENSE_AUTO_KEY, '1');
  return 'ok';
}

/** The device header, asked of the shell once per run; none outside it. */
export async function deviceHeader(): Promise<Record<string, string>> {
  if (!isDesktop()) return {};
  const id = await deviceId();
  return id ? { [DEVICE_HEADER]: id } : {};
}

/** The stored key, registering first when there is none. */
export async function keyForRequest(): Promise<string | null> {
  if (apiOrigin() === '') return null;
  if (installKey() === null) await ensureInstallKey();
  return installKey();
}

export interface RequestOptions {
  /** Leaves the device header out (the provider sign-in start goes without it). */
  noDevice?: boolean;
  signal?: AbortSignal;
}

/**
 * One authenticated request: GET without a body, POST with one. Any answer
 * comes back whatever its status; null when nothing could be sent or the
 * network failed.
 */
export async function apiRequest(path: string, body?: unknown, opts: RequestOptions = {}): Promise<Response | null> {
  const key = await keyForRequest();
  if (apiOrigin() === '' || key === null) return null;
  const headers: Record<string, string> = { authorization: `Bearer ${key}` };
  if (!opts.noDevice) Object.assign(headers, await deviceHeader());
  const init: RequestInit = { method: 'GET', headers, signal: opts.signal };
  if (body !== undefined) {
    headers['content-type'] = 'application/json';
    init.method = 'POST';
    init.body = JSON.stringify(body);
  }
  try {
    return await fetchWithin(`${apiOrigin()}${path}`, init);
  } catch {
    return null;
  }
}

/** "offline" when a request was tried and failed, "not_ready" when there is nowhere to send it. */
export function noAnswer(): 'offline' | 'not_ready' {
  return apiOrigin() === '' ? 'not_ready' : 'offline';
}

/** The body as JSON, or undefined when it is not JSON. */
export async function readBody(res: Response): Promise<unknown> {
  try {
    return await res.json();
  } catch {
    return undefined;
  }
}

function hostOf(origin: string): string | null {
  try {
    return new URL(origin).hostname;
  } catch {
    return null;
  }
}

/** Only https pages of the product site and of the two sign-in providers may open. */
export function isAllowedLink(url: unknown): boolean {
  if (typeof url !== 'string') return false;
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (u.protocol !== 'https:') return false;
  const hosts = [hostOf(siteOrigin()), ...PROVIDER_HOSTS].filter((h): h is string => !!h);
  return hosts.includes(u.hostname);
}

export function sitePageUrl(name: string): string {
  return `${siteOrigin()}/${name}.html`;
}

export async function openLink(url: string): Promise<void> {
  if (!isAllowedLink(url)) return;
  if (isDesktop()) {
    try {
      await openUrl(url);
    } catch {
      // The owner can press the button again; nothing else to do here.
    }
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
