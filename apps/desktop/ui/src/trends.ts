// Long-term trends of free disk space, start-up time, crashes and battery
// wear. Every real check hands its system drive to `addDiskSample`; the
// measures here are pure so the cards and the alert rules share them.

import { STORAGE_KEYS, createPersistedStore } from './store/persist';
import { isObject } from './store/storage';

export const DAY_MS = 86_400_000;
const KEEP_MS = 400 * DAY_MS;
const MONTH_MS = 30 * DAY_MS;
const WEEK_MS = 7 * DAY_MS;
const TREND_SPAN_MS = 21 * DAY_MS;
const BOOT_SPAN_S = 14 * 86_400;
const BATTERY_WINDOW_MS = 180 * DAY_MS;
const BATTERY_SPAN_MS = 60 * DAY_MS;
const NOTICE_EVERY_MS = 14 * DAY_MS;

export interface TrendSample {
  at: number;
  free: number;
  total: number;
}
export interface BatterySample {
  at: number;
  pct: number;
}
export interface AlertState {
  active: boolean;
  pending: boolean;
  notifiedAt: number;
}
export type AlertId = 'space' | 'boot' | 'crashes';
export const ALERT_IDS: AlertId[] = ['space', 'boot', 'crashes'];
export interface Verdict {
  fire: boolean;
  clear: boolean;
}
export interface DiskTrend {
  free: number;
  total: number;
  perWeek: number | null;
  fullAt: number | null;
}
export interface Boot {
  at: number;
  secs: number;
}
export interface StabilityCounts {
  last30: { restarts: number; blue_screens: number };
  prev30: { restarts: number; blue_screens: number };
}

interface TrendsFields {
  samples: TrendSample[];
  battery: BatterySample[];
  alerts: Partial<Record<AlertId, AlertState>>;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const validSample = (v: unknown) => isObject(v) && finite(v.at) && finite(v.free) && finite(v.total);
const validBattery = (v: unknown) => isObject(v) && finite(v.at) && finite(v.pct);
const validAlert = (v: unknown) =>
  isObject(v) && typeof v.active === 'boolean' && typeof v.pending === 'boolean' && finite(v.notifiedAt);

function validTrends(field: keyof TrendsFields, v: unknown): boolean {
  if (field === 'samples') return Array.isArray(v) && v.every(validSample);
  if (field === 'battery') return Array.isArray(v) && v.every(validBattery);
  return isObject(v) && Object.values(v).every(validAlert);
}

export const trendsStore = createPersistedStore<TrendsFields>(
  STORAGE_KEYS.trends,
  { samples: [], battery: [], alerts: {} },
  { valid: validTrends },
);

const dayOf = (at: number) => Math.floor(at / DAY_MS);

/** Today's sample in place of any other of the same UTC day, old ones gone, sorted. */
export function withSample<T extends { at: number }>(list: readonly T[], sample: T, now: number): T[] {
  return [...list.filter((s) => dayOf(s.at) !== dayOf(sample.at) && now - s.at <= KEEP_MS), sample].sort((a, b) => a.at - b.at);
}

type DiskSample = { total_bytes: number; free_bytes: number };
const listeners = new Set<(d: DiskSample) => void>();

export function onDiskSample(f: (d: DiskSample) => void): () => void {
  listeners.add(f);
  return () => listeners.delete(f);
}

export function addDiskSample(drive: DiskSample | null | undefined, demo: boolean, now = Date.now()): void {
  if (!drive || demo || !(drive.total_bytes > 0) || !finite(drive.free_bytes)) return;
  const s = trendsStore.getState();
  s.set({ samples: withSample(s.samples, { at: now, free: drive.free_bytes, total: drive.total_bytes }, now) });
  for (const f of listeners) f(drive);
}

export function addBatterySample(pct: number | null | undefined, demo: boolean, now = Date.now()): void {
  if (demo || !finite(pct) || pct <= 0) return;
  const s = trendsStore.getState();
  s.set({ battery: withSample(s.battery, { at: now, pct }, now) });
}

/** Least-squares slope of y over x; null when every x is the same. */
export function slope(points: readonly [number, number][]): number | null {
  if (points.length < 2) return null;
  const mx = points.reduce((a, [x]) => a + x, 0) / points.length;
  const my = points.reduce((a, [, y]) => a + y, 0) / points.length;
  let num = 0;
  let den = 0;
  for (const [x, y] of points) {
    num += (x - mx) * (y - my);
    den += (x - mx) ** 2;
  }
  return den > 0 ? num / den : null;
}

export function diskTrend(samples: readonly TrendSample[], now = Date.now()): DiskTrend | null {
  if (samples.length === 0) return null;
  const sorted = [...samples].sort((a, b) => a.at - b.at);
  const newest = sorted[sorted.length - 1];
  const flat: DiskTrend = { free: newest.free, total: newest.total, perWeek: null, fullAt: null };
  const win = sorted.filter((s) => now - s.at <= MONTH_MS);
  if (win.length < 5 || win[win.length - 1].at - win[0].at < TREND_SPAN_MS) return flat;
  const k = slope(win.map((s) => [s.at, s.free]));
  if (k === null) return flat;
  return { ...flat, perWeek: k * WEEK_MS, fullAt: k < 0 ? newest.at + newest.free / -k : null };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export function bootTimeChange(boots: readonly Boot[]): { before: number; now: number } | null {
  const sorted = [...boots].filter((b) => finite(b.at) && finite(b.secs)).sort((a, b) => a.at - b.at);
  if (sorted.length < 6 || sorted[sorted.length - 1].at - sorted[0].at < BOOT_SPAN_S) return null;
  return { before: median(sorted.slice(0, 3).map((b) => b.secs)), now: median(sorted.slice(-3).map((b) => b.secs)) };
}

/** Battery percent lost per 30 days, or null without enough history. */
export function batteryWearRate(battery: readonly BatterySample[], now = Date.now()): number | null {
  const win = [...battery].filter((s) => now - s.at <= BATTERY_WINDOW_MS).sort((a, b) => a.at - b.at);
  if (win.length < 5 || win[win.length - 1].at - win[0].at < BATTERY_SPAN_MS) return null;
  const k = slope(win.map((s) => [s.at, s.pct]));
  return k === null ? null : -k * MONTH_MS;
}

export const batteryWearsFast = (rate: number | null) => (rate ?? 0) >= 3;

// ---- alert rules -------------------------------------------------------------

export function spaceRule(trend: DiskTrend | null, now = Date.now()): Verdict | null {
  if (!trend || !(trend.total > 0)) return null;
  const share = trend.free / trend.total;
  const fullAt = trend.fullAt;
  return {
    fire: share < 0.15 || (fullAt !== null && fullAt - now <= MONTH_MS),
    clear: share >= 0.2 && (fullAt === null || fullAt - now > 2 * MONTH_MS),
  };
}

export function bootRule(boots: readonly Boot[]): Verdict | null {
  const c = bootTimeChange(boots);
  if (!c) return null;
  return { fire: c.now >= c.before * 1.4 && c.now - c.before >= 10, clear: c.now <= c.before * 1.2 };
}

export function crashesRule(report: StabilityCounts | null | undefined): Verdict | null {
  if (!report || !isObject(report.last30) || !isObject(report.prev30)) return null;
  const count = (w: { restarts: number; blue_screens: number }) => (w.restarts ?? 0) + (w.blue_screens ?? 0);
  const last = count(report.last30);
  const previous = count(report.prev30);
  return { fire: last >= 3 && last >= 2 * previous, clear: last < 2 };
}

const IDLE: AlertState = { active: false, pending: false, notifiedAt: 0 };

export function stepAlert(state: AlertState | undefined, verdict: Verdict, now: number): { state: AlertState; notify: boolean } {
  const s = state ?? IDLE;
  if (s.active) return { state: { ...s, active: !verdict.clear, pending: false }, notify: false };
  if (!verdict.fire) return { state: { ...s, pending: false }, notify: false };
  if (!s.pending) return { state: { ...s, pending: true }, notify: false };
  const notify = now - s.notifiedAt >= NOTICE_EVERY_MS;
  return { state: { active: true, pending: false, notifiedAt: notify ? now : s.notifiedAt }, notify };
}

/** Steps every rule with a verdict, stores the states together and returns the ids to announce. */
export function evaluateTrendAlerts(verdicts: Partial<Record<AlertId, Verdict | null>>, now = Date.now()): AlertId[] {
  const store = trendsStore.getState();
  const alerts = { ...store.alerts };
  const due: AlertId[] = [];
  for (const id of ALERT_IDS) {
    const v = verdicts[id];
    if (!v) continue;
    const next = stepAlert(alerts[id], v, now);
    alerts[id] = next.state;
    if (next.notify) due.push(id);
  }
  store.set({ alerts });
  return due;
}
