// The areas a full check adds beyond the check engine's probes: each asks
// its own command and is graded here. A grade that cannot be had is null.

import {
  appUpdates,
  backup,
  duplicates,
  hardware,
  networkCheck,
  repairStatus,
  stability,
  systemUpdates,
} from '../bridge/commands';
import { currentLanguage, formatSize } from '../i18n';
import { isMac } from '../platform';
import { STORAGE_KEYS } from '../store/persist';
import { readJson, removeKey, writeJson } from '../store/storage';
import type { ExtraArea, ExtraGrade } from './grades';

export type { ExtraArea, ExtraGrade, Extras } from './grades';

export function extraAreas(mac = isMac()): ExtraArea[] {
  return mac
    ? ['internet', 'app_updates', 'hardware', 'stability', 'backup', 'copies']
    : ['internet', 'devices', 'app_updates', 'hardware', 'stability', 'backup', 'copies'];
}
export const ignorableExtras: ExtraArea[] = ['devices', 'app_updates', 'hardware', 'stability', 'backup', 'copies'];

const ok = (say = 'ok'): ExtraGrade => ({ result: 'ok', say });
const warn = (say: string, args?: Record<string, unknown>): ExtraGrade => (args ? { result: 'warn', say, args } : { result: 'warn', say });

// ---- grading ---------------------------------------------------------------

export function gradeInternet(report: { problem: string | null }): ExtraGrade {
  return report.problem !== null && report.problem !== undefined ? warn('problem') : ok();
}

interface DeviceStatus {
  spooler_stopped?: boolean;
  print_error?: boolean;
  printer_online?: boolean | null;
  audio_stopped?: boolean;
  sound_outputs?: number | null;
  muted?: boolean | null;
  volume?: number | null;
  update_days?: number | null;
}
export function gradeDevices(s: DeviceStatus): ExtraGrade {
  if (s.spooler_stopped || s.print_error) return warn('print');
  if (s.printer_online === false) return warn('printer_offline');
  if (s.audio_stopped || s.sound_outputs === 0) return warn('sound');
  if (s.muted === true || (typeof s.volume === 'number' && s.volume < 5)) return warn('sound_off');
  if (typeof s.update_days === 'number' && s.update_days > 30) return warn('updates', { count: s.update_days });
  return ok();
}

export function gradeAppUpdates(count: number): ExtraGrade {
  return count > 0 ? warn('some', { count }) : ok();
}

interface HardwareAnswer {
  disks?: { healthy?: boolean | null }[];
  ssd_worn?: boolean | null;
  battery?: { health_pct: number; service: boolean } | null;
  devices?: unknown[];
}
export function gradeHardware(h: HardwareAnswer): ExtraGrade {
  if ((h.disks ?? []).some((d) => d.healthy === false)) return { result: 'bad', say: 'disk' };
  if (h.ssd_worn === true) return warn('ssd_worn');
  if (h.battery?.service === true) return warn('battery_service');
  if (h.battery && h.battery.health_pct < 80) return warn('battery', { pct: h.battery.health_pct });
  if ((h.devices ?? []).length > 0) return warn('devices', { count: (h.devices ?? []).length });
  return ok();
}

interface StabilityAnswer {
  last30: { blue_screens: number };
  groups: { id: string; app?: string | null }[];
}
export function gradeStability(s: StabilityAnswer | null): ExtraGrade | null {
  if (!s) return null;
  const first = s.groups[0];
  if (!first) return ok();
  const screens = s.last30?.blue_screens ?? 0;
  if (first.id === 'app_closing') return warn('apps', { app: first.app ?? '' });
  if (first.id === 'restarts') return { result: screens >= 3 ? 'bad' : 'warn', say: 'restarts' };
  if (first.id === 'hardware' || first.id === 'disk') return { result: 'bad', say: first.id };
  return { result: screens >= 3 ? 'bad' : 'warn', say: 'video' };
}

export function gradeBackup(b: { system_backup: boolean | null; cloud_folders: string[] } | null): ExtraGrade | null {
  if (!b) return null;
  return b.system_backup === true || b.cloud_folders.includes('documents') ? ok() : warn('none');
}

export interface DuplicateGroup {
  id: string;
  bytes: number;
  files: { id: string; name: string; folder: string; bytes: number; days_old: number; installer: boolean }[];
  sure: boolean;
}

export function extraBytes(groups: DuplicateGroup[]): number {
  return groups.reduce((sum, g) => sum + g.bytes * (g.files.length - 1), 0);
}

export function gradeCopiesBytes(bytes: number | null): ExtraGrade | null {
  if (bytes === null) return null;
  if (bytes <= 0) return ok('none');
  return warn('some', { size: formatSize(bytes, currentLanguage()) });
}
export const gradeCopies = (groups: DuplicateGroup[] | null) => gradeCopiesBytes(groups ? extraBytes(groups) : null);

// ---- the duplicate list, shared by its callers ------------------------------

const CACHE_MS = 1_800_000;
let cache: { at: number; groups: DuplicateGroup[] } | null = null;
let running: Promise<DuplicateGroup[] | null> | null = null;

export function loadDuplicates(): Promise<DuplicateGroup[] | null> {
  if (running) return running;
  const search = (async () => {
    const groups = (await duplicates()) as DuplicateGroup[] | null;
    if (Array.isArray(groups)) {
      cache = { at: Date.now(), groups };
      writeJson(STORAGE_KEYS.copiesTotal, { at: Date.now(), bytes: extraBytes(groups) });
    }
    return groups;
  })();
  running = search;
  const clear = () => {
    if (running === search) running = null;
  };
  search.then(clear, clear);
  return search;
}

export function cachedDuplicates(now = Date.now()): DuplicateGroup[] | null {
  return cache && now - cache.at < CACHE_MS ? cache.groups : null;
}

export function copiesTotal(): { at: number; bytes: number } | null {
  const v = readJson(STORAGE_KEYS.copiesTotal) as { at?: unknown; bytes?: unknown } | undefined;
  return v && typeof v === 'object' && typeof v.at === 'number' && typeof v.bytes === 'number' ? { at: v.at, bytes: v.bytes } : null;
}

export function forgetDuplicates() {
  cache = null;
  removeKey(STORAGE_KEYS.copiesTotal);
}

export function cachedCopiesGrade(now = Date.now()): ExtraGrade | null {
  const groups = cachedDuplicates(now);
  if (groups) return gradeCopies(groups);
  return gradeCopiesBytes(copiesTotal()?.bytes ?? null);
}

/** For tests: a fresh page. */
export function resetExtras() {
  cache = null;
  running = null;
}

// ---- running ---------------------------------------------------------------

export async function countAppUpdates(): Promise<number> {
  const [apps, system] = await Promise.all([appUpdates(), isMac() ? systemUpdates() : Promise.resolve([] as string[])]);
  return apps.length + system.length;
}

async function gradeOf(area: ExtraArea): Promise<ExtraGrade | null> {
  switch (area) {
    case 'internet':
      return gradeInternet(await networkCheck(() => {}));
    case 'devices':
      return gradeDevices((await repairStatus()).status);
    case 'app_updates':
      return gradeAppUpdates(await countAppUpdates());
    case 'hardware':
      return gradeHardware(await hardware());
    case 'stability':
      return gradeStability(await stability());
    case 'backup':
      return gradeBackup(await backup());
    case 'copies':
      return gradeCopies(cachedDuplicates() ?? (await loadDuplicates()));
  }
}

export async function runExtra(area: ExtraArea): Promise<ExtraGrade | null> {
  try {
    return await gradeOf(area);
  } catch {
    return null;
  }
}
