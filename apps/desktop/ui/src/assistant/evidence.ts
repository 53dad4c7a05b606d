// Facts of this computer beyond the last check, gathered before each request:
// its crashes, the disk and start-up trends, and the family's other computers.

import { bootTimes, stability } from '../bridge/commands';
import { familyListStore, familyState, type FamilyComputer as ListedComputer } from '../family/family';
import { bootTimeChange, diskTrend, trendsStore } from '../trends';
import type { Diagnostics } from './types';

const KEY = /^[a-z0-9_]{1,64}$/;
const DAY = 86_400_000;

type Counts = Partial<Record<'restarts' | 'blue_screens' | 'driver_resets' | 'hardware_errors' | 'disk_errors' | 'app_crashes' | 'app_hangs', number>>;
export interface StabilityFacts {
  last30: Counts;
  prev30: Counts;
  groups: { id: string; confidence: string }[];
}
export interface DiskTrendFacts {
  latestFreeBytes: number;
  perWeekBytes: number | null;
  fullAt: number | null;
}
export interface BootChange {
  before: number;
  now: number;
}
// The family's computers go by their place in the list, never by the names
// people gave them: those often hold a person's name.
export interface FamilyFacts {
  shares: boolean;
  state: 'look' | 'old' | 'fine';
  lastCheckAt: number | null;
  asksHelp: boolean;
  findings: { id: string; severity: string }[];
}

const STATE_OF = { look: 'look', unknown: 'old', fine: 'fine' } as const;

/** The other computers of the family list as the request describes them. */
export function familyFacts(list: readonly ListedComputer[], now = Date.now()): FamilyFacts[] {
  return list
    .filter((c) => !c.here)
    .map((c) => {
      const at = c.status ? Date.parse(c.status.checkedAt) : NaN;
      return {
        shares: c.status !== null && c.status !== undefined,
        state: STATE_OF[familyState(c, now)],
        lastCheckAt: Number.isFinite(at) ? at : null,
        asksHelp: Array.isArray(c.help) && c.help.some((h) => h.state === 'open'),
        findings: Array.isArray(c.status?.findings) ? c.status.findings : [],
      };
    });
}

export interface EvidenceSources {
  stability: () => Promise<StabilityFacts | null>;
  diskTrend: () => Promise<DiskTrendFacts | null>;
  bootChange: () => Promise<BootChange | null>;
  family: () => Promise<FamilyFacts[]>;
}

const defaults: EvidenceSources = {
  stability: async () => (await stability()) ?? null,
  diskTrend: async () => {
    const t = diskTrend(trendsStore.getState().samples);
    return t && { latestFreeBytes: t.free, perWeekBytes: t.perWeek, fullAt: t.fullAt };
  },
  bootChange: async () => bootTimeChange(await bootTimes()),
  family: async () => familyFacts(familyListStore.getState().list ?? []),
};
let sources: EvidenceSources = { ...defaults };

export function setEvidenceSources(s: Partial<EvidenceSources>) {
  sources = { ...sources, ...s };
}
export function resetEvidenceSources() {
  sources = { ...defaults };
}

const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function stabilityEvidence(s: StabilityFacts): Diagnostics {
  const d: Diagnostics = {};
  for (const k of ['restarts', 'blue_screens', 'driver_resets', 'hardware_errors', 'disk_errors'] as const) {
    d[`stability_${k}_30d`] = n(s.last30?.[k]);
  }
  d.stability_app_closes_30d = n(s.last30?.app_crashes) + n(s.last30?.app_hangs);
  d.stability_crashes_prev30d = n(s.prev30?.restarts) + n(s.prev30?.blue_screens);
  for (const g of s.groups ?? []) {
    const key = `stability_group_${g.id}`;
    if (KEY.test(key) && !(key in d) && typeof g.confidence === 'string') d[key] = g.confidence;
  }
  return d;
}

export function diskEvidence(t: DiskTrendFacts, now: number): Diagnostics {
  const d: Diagnostics = { trend_free_gb: Math.round(t.latestFreeBytes / 1e9) };
  if (t.perWeekBytes !== null) d.trend_free_gb_per_week = Math.round(t.perWeekBytes / 1e8) / 10;
  if (t.fullAt !== null) d.trend_full_in_days = Math.max(0, Math.round((t.fullAt - now) / DAY));
  return d;
}

const STATE_ORDER = { look: 0, old: 1, fine: 2 } as const;

export function familyEvidence(list: readonly FamilyFacts[], now: number): Diagnostics {
  if (list.length === 0) return {};
  const d: Diagnostics = { family_computers: list.length };
  const named = list.map((c, i) => ({ c, name: `Computer ${i + 1}` }));
  // Array sort is stable, so ties keep the list order.
  named.sort((a, b) => STATE_ORDER[a.c.state] - STATE_ORDER[b.c.state]);
  named.slice(0, 3).forEach(({ c, name }, i) => {
    const p = `family_${i + 1}`;
    d[`${p}_name`] = name;
    if (!c.shares) {
      d[`${p}_shared`] = false;
      return;
    }
    if (c.lastCheckAt !== null) {
      const days = Math.max(0, Math.floor((now - c.lastCheckAt) / DAY));
      d[`${p}_checked_days_ago`] = days;
      if (days >= 3) d[`${p}_check_old`] = true;
    }
    if (c.asksHelp) d[`${p}_asks_help`] = true;
    c.findings
      .filter((f) => KEY.test(`${p}_${f.id}`))
      .slice(0, 4)
      .forEach((f) => (d[`${p}_${f.id}`] = f.severity));
  });
  return d;
}

const settle = <T,>(p: Promise<T>, fallback: T) => p.catch(() => fallback);

/** Everything known; a source that fails adds nothing, and so does a failed gathering. */
export async function gatherEvidence(now = Date.now()): Promise<Diagnostics> {
  try {
    const [st, disk, boot, family] = await Promise.all([
      settle(sources.stability(), null),
      settle(sources.diskTrend(), null),
      settle(sources.bootChange(), null),
      settle(sources.family(), [] as FamilyFacts[]),
    ]);
    const d: Diagnostics = {};
    if (st) Object.assign(d, stabilityEvidence(st));
    if (disk) Object.assign(d, diskEvidence(disk, now));
    if (boot) Object.assign(d, { boot_secs_before: boot.before, boot_secs_now: boot.now });
    if (Array.isArray(family)) Object.assign(d, familyEvidence(family, now));
    return d;
  } catch {
    return {};
  }
}
