// The rules of the repair screen and its cards, apart from the components so
// they can be tested on their own.

import { dayWord } from '../i18n/days';
import { STORAGE_KEYS } from '../store/persist';
import { readJson, writeJson, isObject } from '../store/storage';

export const repairRecipes: Record<string, string> = {
  print_queue: 'clear_print_queue',
  sound_service: 'restart_audio',
  sound_on: 'sound_on',
  sound_device: 'sound_device',
  shell: 'restart_shell',
  windows_update: 'reset_windows_update',
  store: 'reset_store',
  dns: 'flush_dns',
  bluetooth: 'restart_bluetooth',
  search_index: 'rebuild_search_index',
  font_cache: 'reset_font_cache',
  open_with: 'reset_open_with',
};
export const confirmFirstRepairs = ['print_queue', 'windows_update'];

export interface SoundDevice {
  id: string;
  name: string;
  default: boolean;
}
export interface RepairStatus {
  available: string[];
  print_jobs: number | null;
  print_error: boolean;
  spooler_stopped: boolean;
  printer_online: boolean | null;
  muted: boolean | null;
  volume: number | null;
  audio_stopped: boolean;
  sound_outputs: number;
  sound_devices: SoundDevice[];
  update_days: number | null;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const bool = (v: unknown): boolean | null => (typeof v === 'boolean' ? v : null);

/** The status as this screen reads it; missing fields take their empty value. */
export function readRepairStatus(raw: unknown): RepairStatus {
  const s = isObject(raw) ? raw : {};
  const devices = Array.isArray(s.sound_devices) ? s.sound_devices : [];
  return {
    available: Array.isArray(s.available) ? s.available.filter((p): p is string => typeof p === 'string') : [],
    print_jobs: num(s.print_jobs),
    print_error: s.print_error === true,
    spooler_stopped: s.spooler_stopped === true,
    printer_online: bool(s.printer_online),
    muted: bool(s.muted),
    volume: num(s.volume),
    audio_stopped: s.audio_stopped === true,
    sound_outputs: num(s.sound_outputs) ?? 0,
    sound_devices: devices
      .filter((d): d is Record<string, unknown> => isObject(d) && typeof d.id === 'string')
      .map((d) => ({ id: d.id as string, name: typeof d.name === 'string' ? d.name : String(d.id), default: d.default === true })),
    update_days: num(s.update_days),
  };
}

export const printStuck = (s: RepairStatus) => s.spooler_stopped || s.print_error;
export const soundOff = (s: RepairStatus) => s.muted === true || (s.volume !== null && s.volume < 5);
export const updatesStuck = (s: RepairStatus) => s.update_days !== null && s.update_days > 30;

export function printStatus(s: RepairStatus): [string, Record<string, unknown>] {
  if (s.spooler_stopped) return ['repair.print.stopped', {}];
  if (s.print_error) return ['repair.print.stuck', { count: s.print_jobs ?? 0 }];
  if (s.print_jobs === null) return ['repair.print.unknown', {}];
  if (s.print_jobs > 0) return ['repair.print.waiting', { count: s.print_jobs }];
  return ['repair.print.ok', {}];
}

export function soundStatus(s: RepairStatus): [string, Record<string, unknown>] {
  if (s.audio_stopped) return ['repair.sound.stopped', {}];
  if (s.sound_outputs <= 0) return ['repair.sound.no_outputs', {}];
  if (soundOff(s)) return ['repair.sound.off', {}];
  if (s.volume === null) return ['repair.sound.unknown', {}];
  return ['repair.sound.ok', { volume: s.volume }];
}

export interface SoundPlan {
  block: 'sound_on' | 'sound_service';
  primary: boolean;
  current: SoundDevice | null;
  others: SoundDevice[];
  test: boolean;
}

export function soundPlan(s: RepairStatus): SoundPlan {
  const runs = !s.audio_stopped;
  const on = soundOff(s) && runs;
  const current = s.sound_devices.find((d) => d.default) ?? null;
  const others = s.available.includes('sound_device') && current && runs ? s.sound_devices.filter((d) => !d.default).slice(0, 4) : [];
  return {
    block: on ? 'sound_on' : 'sound_service',
    primary: on || s.audio_stopped,
    current: others.length > 0 ? current : null,
    others,
    test: runs && s.sound_outputs > 0,
  };
}

export function updateStatus(s: RepairStatus): [string, Record<string, unknown>] {
  if (s.update_days === null) return ['repair.update.unknown', {}];
  if (updatesStuck(s)) return ['repair.update.stuck', { count: s.update_days }];
  const word = dayWord(s.update_days);
  return word ? [`repair.update.${word}`, {}] : ['repair.update.ok', { count: s.update_days }];
}

export type SystemRepair = { state: 'idle' } | { state: 'running' } | { state: 'done'; ok: boolean };

export function systemStatus(r: SystemRepair): string {
  if (r.state === 'running') return 'repair.system.running';
  if (r.state === 'done') return r.ok ? 'repair.system.done_ok' : 'repair.system.done_failed';
  return 'repair.system.body';
}

export const FIX_TILES: { part: string; hue: number }[] = [
  { part: 'shell', hue: 305 },
  { part: 'dns', hue: 175 },
  { part: 'bluetooth', hue: 215 },
  { part: 'search_index', hue: 270 },
  { part: 'font_cache', hue: 330 },
  { part: 'open_with', hue: 245 },
  { part: 'store', hue: 200 },
];

// ---- hardware and load -------------------------------------------------------

export interface Load {
  days: number;
  samples: number;
  memory_full_pct: number;
  cpu_busy_pct: number;
  swap_heavy_pct: number;
  heat_samples: number;
  hot_pct: number;
  charger_samples: number;
  charger_weak_pct: number;
}

export function readLoad(raw: unknown): Load {
  const l = isObject(raw) ? raw : {};
  const n = (k: string) => num(l[k]) ?? 0;
  return {
    days: n('days'),
    samples: n('samples'),
    memory_full_pct: n('memory_full_pct'),
    cpu_busy_pct: n('cpu_busy_pct'),
    swap_heavy_pct: n('swap_heavy_pct'),
    heat_samples: n('heat_samples'),
    hot_pct: n('hot_pct'),
    charger_samples: n('charger_samples'),
    charger_weak_pct: n('charger_weak_pct'),
  };
}

const enoughDays = (l: Load) => l.days >= 3;
export const memoryShort = (l: Load) => enoughDays(l) && l.samples >= 36 && (l.memory_full_pct >= 20 || l.swap_heavy_pct >= 50);
export const runsHot = (l: Load): boolean | null => (enoughDays(l) && l.heat_samples >= 36 ? l.hot_pct >= 10 : null);
export const chargerWeak = (l: Load) => l.charger_samples >= 12 && l.charger_weak_pct >= 30;

export interface Hardware {
  battery: { health_pct: number | null; service?: boolean } | null;
  disks: { name: string; healthy: boolean | null }[];
  devices: { name: string }[];
  ssd_worn?: boolean | null;
}

export interface HealthLine {
  key: string;
  args?: Record<string, unknown>;
  problem: boolean;
}

export function healthLines(hw: Hardware, load: Load | null, wearsFast: boolean): HealthLine[] {
  const out: HealthLine[] = [];
  const b = hw.battery;
  let worn = false;
  if (b && typeof b.health_pct === 'number') {
    worn = b.health_pct < 80;
    out.push({ key: worn ? 'repair.health.battery_worn' : 'repair.health.battery_ok', args: { pct: b.health_pct }, problem: worn });
  }
  if (b?.service) out.push({ key: 'repair.health.battery_service', problem: true });
  else if (b && !worn && wearsFast) out.push({ key: 'repair.health.battery_fast', problem: true });
  if (load && chargerWeak(load)) out.push({ key: 'repair.health.charger_weak', problem: true });
  if (hw.ssd_worn === true) out.push({ key: 'repair.health.ssd_worn', problem: true });
  const disks = hw.disks ?? [];
  const bad = disks.filter((d) => d.healthy === false);
  for (const d of bad) out.push({ key: 'repair.health.disk_bad', args: { name: d.name }, problem: true });
  if (bad.length === 0 && disks.some((d) => d.healthy === true)) out.push({ key: 'repair.health.disk_ok', problem: false });
  const devices = hw.devices ?? [];
  if (devices.length > 0) out.push({ key: 'repair.health.devices_bad', args: { names: devices.map((d) => d.name).join(', ') }, problem: true });
  else if (b || disks.length > 0) out.push({ key: 'repair.health.devices_ok', problem: false });
  if (load && load.days >= 3 && load.samples >= 36) {
    const short = memoryShort(load);
    out.push({ key: short ? 'repair.health.memory_short' : 'repair.health.memory_ok', problem: short });
  }
  const hot = load ? runsHot(load) : null;
  if (hot !== null) out.push({ key: hot ? 'repair.health.hot' : 'repair.health.cool', problem: hot });
  return out;
}

// ---- upgrade advice and part prices ----------------------------------------------

export interface Advice {
  main: { kind: string; from_gb?: number; to_gb?: number; gb?: number; health_pct?: number; days_left?: number };
  specs: { ram_mb: number; system_disk: string; cpu: string | null } | null;
  load: Load;
}

export const WORTH_KINDS = ['replace_disk', 'ssd', 'memory', 'battery'];

export function upgradeArgs(a: Advice): Record<string, unknown> {
  const m = a.main;
  const gbSpecs = a.specs ? Math.floor(a.specs.ram_mb / 1024) : 0;
  const from = m.kind === 'memory' ? m.from_gb ?? 0 : gbSpecs;
  const to = m.kind === 'memory' ? m.to_gb ?? 0 : 0;
  const gb = m.kind === 'memory_fixed' ? m.gb ?? 0 : gbSpecs;
  const pct = m.kind === 'battery' ? m.health_pct ?? 0 : 0;
  // The catalogue texts name the advice's own fields; both forms are given.
  return { from, to, gb, next: gb < 16 ? 16 : 32, pct, from_gb: from, to_gb: to, health_pct: pct, days_left: m.days_left ?? 0 };
}

export type PriceKey = 'ssd' | 'memory_8' | 'memory_16' | 'memory_32' | 'battery' | 'battery_mac';
export const PRICE_KEYS: PriceKey[] = ['ssd', 'memory_8', 'memory_16', 'memory_32', 'battery', 'battery_mac'];

export function priceKey(main: Advice['main'], mac: boolean): PriceKey | null {
  switch (main.kind) {
    case 'ssd':
    case 'replace_disk':
      return 'ssd';
    case 'memory': {
      const to = main.to_gb ?? 0;
      return to <= 8 ? 'memory_8' : to <= 16 ? 'memory_16' : 'memory_32';
    }
    case 'battery':
      return mac ? 'battery_mac' : 'battery';
    default:
      return null;
  }
}

export interface PriceTable {
  currency: string;
  updated: string;
  prices: Record<PriceKey, [number, number]>;
}

export const defaultPartPrices: PriceTable = {
  currency: 'USD',
  updated: '2026-11-12',
  prices: {
    ssd: [100, 150],
    memory_8: [50, 70],
    memory_16: [60, 120],
    memory_32: [180, 350],
    battery: [40, 90],
    battery_mac: [129, 249],
  },
};

const pair = (v: unknown) => Array.isArray(v) && v.length === 2 && v.every((x) => typeof x === 'number' && Number.isFinite(x) && x >= 0);

export function validPrices(v: unknown): v is PriceTable {
  if (!isObject(v) || typeof v.currency !== 'string' || !/^[A-Z]{3}$/.test(v.currency) || !isObject(v.prices)) return false;
  const prices = v.prices;
  return PRICE_KEYS.every((k) => pair(prices[k]));
}

export const PRICE_CACHE_MS = 86_400_000;

export async function loadPartPrices(origin: string, get: typeof fetch = (...a) => fetch(...a), now = Date.now()): Promise<PriceTable> {
  const cached = readJson(STORAGE_KEYS.prices);
  const table = isObject(cached) && typeof cached.at === 'number' && validPrices(cached.data) ? { at: cached.at, data: cached.data } : null;
  if (table && now - table.at >= 0 && now - table.at < PRICE_CACHE_MS) return table.data;
  const fallback = table?.data ?? defaultPartPrices;
  if (!origin) return fallback;
  try {
    const res = await get(`${origin.replace(/\/$/, '')}/v1/prices`);
    if (!res.ok) return fallback;
    const data: unknown = await res.json();
    if (!validPrices(data)) return fallback;
    writeJson(STORAGE_KEYS.prices, { at: now, data });
    return data;
  } catch {
    return fallback;
  }
}

export function formatPriceRange(range: [number, number], currency: string, lang: string): string {
  const f = new Intl.NumberFormat(lang, { style: 'currency', currency, currencyDisplay: 'narrowSymbol', maximumFractionDigits: 0, minimumFractionDigits: 0 });
  const ranged = f as Intl.NumberFormat & { formatRange?: (a: number, b: number) => string };
  if (typeof ranged.formatRange === 'function') return ranged.formatRange(range[0], range[1]);
  return `${f.format(range[0])}–${f.format(range[1])}`;
}

// ---- stability -------------------------------------------------------------------

export const STABILITY_KINDS = ['restarts', 'blue_screens', 'driver_resets', 'hardware_errors', 'disk_errors', 'app_crashes', 'app_hangs'];

export function stabilitySummary(last30: Record<string, unknown>, prev30: Record<string, unknown>) {
  const n = (o: Record<string, unknown>, k: string) => num(o?.[k]) ?? 0;
  const last = n(last30, 'restarts') + n(last30, 'blue_screens');
  const previous = n(prev30, 'restarts') + n(prev30, 'blue_screens');
  const counts = STABILITY_KINDS.filter((k) => n(last30, k) > 0).map((k) => ({ kind: k, n: n(last30, k) }));
  const trend = last !== previous && last + previous > 1 ? (last > previous ? 'stability.more' : 'stability.less') : null;
  return { counts, trend };
}
