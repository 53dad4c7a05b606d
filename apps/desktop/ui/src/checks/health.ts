// The health of each area for the home screen, written by every real check
// and aged to unknown after 30 days.

import { STORAGE_KEYS, createPersistedStore } from '../store/persist';
import { isObject, readKey, writeKey } from '../store/storage';
import type { ExtraGrade, Extras } from './grades';
import { topicFindingIds, topicState, type Finding, type Grade3, type SingleTopic, type Topic } from './topics';

export interface AreaHealth {
  state: Grade3;
  at: number;
  say?: string;
  args?: Record<string, unknown>;
  fresh?: boolean;
}
type Extra = { say?: string; args?: Record<string, unknown> };

const MONTH = 2_592_000_000;
const HEAVY_EVERY = 72_000_000;

function validArea(v: unknown): boolean {
  return isObject(v) && (v.state === 'ok' || v.state === 'warn' || v.state === 'bad') && typeof v.at === 'number';
}

export const healthStore = createPersistedStore<{ areas: Record<string, AreaHealth> }>(
  STORAGE_KEYS.health,
  { areas: {} },
  { valid: (_, v) => isObject(v) && Object.values(v).every(validArea) },
);

export function isFreshChange(old: AreaHealth | undefined, state: Grade3, extra: Extra = {}): boolean {
  if (state === 'ok' || !old) return false;
  return old.state === 'ok' || old.state !== state || old.say !== extra.say || old.fresh === true;
}

export function record(area: string, state: Grade3, time = Date.now(), extra: Extra = {}) {
  const areas = healthStore.getState().areas;
  const next: AreaHealth = { state, at: time };
  if (extra.say !== undefined) next.say = extra.say;
  if (extra.args !== undefined) next.args = extra.args;
  if (isFreshChange(areas[area], state, extra)) next.fresh = true;
  healthStore.getState().set({ areas: { ...areas, [area]: next } });
}

export function seen(area: string) {
  const areas = healthStore.getState().areas;
  const a = areas[area];
  if (!a || a.fresh !== true) return;
  healthStore.getState().set({ areas: { ...areas, [area]: { ...a, fresh: false } } });
}

export function areaState(areas: Record<string, AreaHealth>, area: string, now = Date.now()): Grade3 | 'unknown' {
  const a = areas[area];
  if (!a || now - a.at > MONTH) return 'unknown';
  return a.state;
}

function restartLine(findings: Finding[]): Extra {
  const slow = findings.filter((f) => topicFindingIds.slow.includes(f.id));
  const days = slow.length === 1 && slow[0].id === 'restart_needed' ? slow[0].args.uptime_days : undefined;
  return typeof days === 'number' && Number.isFinite(days) ? { say: 'home.area.restart', args: { count: days } } : {};
}

export function recordTopicHealth(topic: Topic, findings: Finding[], demo: boolean, internet?: Grade3) {
  if (demo) return;
  const now = Date.now();
  const areas: SingleTopic[] = topic === 'all' ? ['disk', 'slow', 'adware'] : [topic];
  for (const area of areas) record(area, topicState(findings, area), now, area === 'slow' ? restartLine(findings) : {});
  if (internet !== undefined) record('internet', internet, now);
}

const stateOf = (g: ExtraGrade): Grade3 => (g.result === 'ok' ? 'ok' : g.result === 'bad' ? 'bad' : 'warn');
const sayOf = (area: string, g: ExtraGrade): Extra => (g.result === 'ok' ? {} : { say: `extra.${area}.${g.say}`, args: g.args });

export function recordDevicesHealth(g: ExtraGrade, now = Date.now()) {
  const printProblem = g.say === 'print' || g.say === 'printer_offline';
  if (printProblem) record('print', 'warn', now, { say: `extra.devices.${g.say}`, args: g.args });
  else record('print', 'ok', now, { say: 'home.area.print_ok' });
  if (g.say === 'sound' || g.say === 'sound_off') record('sound', 'warn', now, { say: `extra.devices.${g.say}`, args: g.args });
  else if (!printProblem) record('sound', 'ok', now, { say: 'home.area.sound_ok' });
}

export function recordExtrasHealth(extras: Extras, demo: boolean, now = Date.now()) {
  if (demo) return;
  writeKey(STORAGE_KEYS.heavyAt, String(now));
  const devices = extras.devices;
  if (devices) recordDevicesHealth(devices, now);
  if (devices && devices.say === 'updates') {
    record('updates', 'warn', now, { say: 'extra.devices.updates', args: devices.args });
  } else if (extras.app_updates) {
    record('updates', stateOf(extras.app_updates), now, sayOf('app_updates', extras.app_updates));
  }
  const to: [keyof Extras, string][] = [
    ['hardware', 'health'],
    ['stability', 'crashes'],
    ['backup', 'backup'],
  ];
  for (const [extra, area] of to) {
    const g = extras[extra];
    if (g) record(area, stateOf(g), now, sayOf(extra, g));
  }
}

export function recordUpdateCount(count: number, demo: boolean, now = Date.now()) {
  if (demo) return;
  const u = healthStore.getState().areas.updates;
  if (u && u.say === 'extra.devices.updates' && u.state !== 'ok') return;
  if (count > 0) record('updates', 'warn', now, { say: 'extra.app_updates.some', args: { count } });
  else record('updates', 'ok', now);
}

export function heavyExtrasDue(now = Date.now()): boolean {
  const t = Number(readKey(STORAGE_KEYS.heavyAt));
  return !(t > 0 && t <= now && now - t < HEAVY_EVERY);
}
