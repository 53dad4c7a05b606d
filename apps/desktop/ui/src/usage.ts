// Anonymous usage counters: kept small in local storage, sent once an hour
// without the install key, and never a reason to show the owner an error.

import { useEffect } from 'react';
import { apiOrigin } from './api/client';
import { isDesktop } from './bridge/bridge';
import { currentLanguage } from './i18n';
import { isMac } from './platform';
import { STORAGE_KEYS } from './store/persist';
import { prefsStore } from './store/prefs';
import { isObject, readKey, removeKey, writeJson, writeKey } from './store/storage';

export const APP_VERSION = '0.9.25';
export const MAX_KEYS = 60;
export const MAX_COUNT = 200;
const DETAIL_MAX = 48;
export const SEND_EVERY_MS = 3_600_000;

export type Counters = Record<string, number>;

export function counterKey(event: string, detail?: string): string {
  if (detail === undefined || detail === null) return event;
  const clean = String(detail)
    .toLowerCase()
    .replace(/[^a-z0-9_-]/gu, '_')
    .slice(0, DETAIL_MAX);
  return `${event}:${clean}`;
}

/** Whether local storage answers at all: an unreadable one leaves statistics alone. */
function storageWorks(): boolean {
  try {
    localStorage.getItem(STORAGE_KEYS.events);
    return true;
  } catch {
    return false;
  }
}

export function readCounters(): Counters {
  const text = readKey(STORAGE_KEYS.events);
  if (text === null) return {};
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return {};
  }
  if (!isObject(v)) return {};
  const out: Counters = {};
  for (const [k, n] of Object.entries(v)) if (typeof n === 'number' && Number.isFinite(n) && n > 0) out[k] = Math.min(MAX_COUNT, Math.floor(n));
  return out;
}

export function countEvent(event: string, detail?: string): void {
  if (!prefsStore.getState().usageStats || !storageWorks()) return;
  const key = counterKey(event, detail);
  const counters = readCounters();
  if (!(key in counters) && Object.keys(counters).length >= MAX_KEYS) return;
  counters[key] = Math.min(MAX_COUNT, (counters[key] ?? 0) + 1);
  writeJson(STORAGE_KEYS.events, counters);
}

export const clearCounters = () => removeKey(STORAGE_KEYS.events);

export const utcDate = (now: number) => new Date(now).toISOString().slice(0, 10);
const osName = () => (isMac() ? 'mac' : 'windows');
const versionTag = () => APP_VERSION.replace(/\./g, '_');

async function post(path: string, body: unknown): Promise<Response | null> {
  const origin = apiOrigin();
  if (origin === '') return null;
  try {
    return await fetch(`${origin}${path}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
  } catch {
    return null;
  }
}

/** The daily presence signal: one successful ping per UTC day. */
export async function sendPing(now = Date.now()): Promise<void> {
  if (!storageWorks()) return;
  const last = readKey(STORAGE_KEYS.ping);
  const today = utcDate(now);
  if (last === today) return;
  const res = await post('/v1/ping', { first: last === null });
  if (res && res.ok) writeKey(STORAGE_KEYS.ping, today);
}

/** Sends the counters and clears them when the API took them or refused them for good. */
export async function sendEvents(now = Date.now()): Promise<void> {
  if (!storageWorks()) return;
  const today = utcDate(now);
  if (readKey(STORAGE_KEYS.eventsDay) !== today) {
    writeKey(STORAGE_KEYS.eventsDay, today);
    countEvent('os', osName());
    countEvent('version', versionTag());
    countEvent('lang', currentLanguage());
  }
  const e = readCounters();
  if (Object.keys(e).length === 0) return;
  const res = await post('/v1/events', { e, s: { os: osName(), v: versionTag(), lang: currentLanguage().toLowerCase() } });
  if (!res) return;
  const refused = res.status >= 400 && res.status < 500 && res.status !== 429;
  if (res.ok || refused) clearCounters();
}

/** The hourly schedule while `on`; the counters are dropped whenever it is off. */
export function useUsageStats(on: boolean) {
  useEffect(() => {
    if (!on) {
      clearCounters();
      return;
    }
    if (!isDesktop()) return;
    let stopped = false;
    const run = async () => {
      await sendPing();
      if (!stopped) await sendEvents();
    };
    void run();
    const timer = setInterval(() => void run(), SEND_EVERY_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [on]);
}
