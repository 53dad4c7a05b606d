import { beforeEach, describe, expect, it } from 'vitest';
import {
  DAY_MS,
  addBatterySample,
  addDiskSample,
  batteryWearRate,
  bootRule,
  bootTimeChange,
  crashesRule,
  diskTrend,
  evaluateTrendAlerts,
  spaceRule,
  stepAlert,
  trendsStore,
  type AlertState,
  type TrendSample,
  type Verdict,
} from './trends';

const NOW = 1_000 * DAY_MS + 3_600_000;
const GB = 1_000_000_000;

beforeEach(() => trendsStore.getState().set({ samples: [], battery: [], alerts: {} }));

/** `n` samples spread evenly over `spanDays`, ending now, losing `perDay` bytes a day. */
function spread(n: number, spanDays: number, free = 100 * GB, perDay = 0): TrendSample[] {
  return Array.from({ length: n }, (_, i) => {
    const ago = spanDays - (spanDays * i) / (n - 1);
    return { at: NOW - ago * DAY_MS, free: free + ago * perDay, total: 500 * GB };
  });
}

describe('samples', () => {
  it('keeps one disk sample per UTC day, drops those older than 400 days and sorts', () => {
    trendsStore.getState().set({ samples: [{ at: NOW - 401 * DAY_MS, free: 1, total: 2 }, { at: NOW - 2 * DAY_MS, free: 5, total: 9 }] });
    addDiskSample({ free_bytes: 10, total_bytes: 20 }, false, NOW - 3_000_000);
    addDiskSample({ free_bytes: 11, total_bytes: 20 }, false, NOW);
    expect(trendsStore.getState().samples).toEqual([
      { at: NOW - 2 * DAY_MS, free: 5, total: 9 },
      { at: NOW, free: 11, total: 20 },
    ]);
    expect(JSON.parse(localStorage.getItem('kolvex.trends')!).state.samples).toHaveLength(2);
  });

  it.each([
    ['no drive', null, false],
    ['a sample report', { free_bytes: 1, total_bytes: 2 }, true],
    ['a drive of no size', { free_bytes: 0, total_bytes: 0 }, false],
  ])('takes no disk sample for %s', (_, drive, demo) => {
    addDiskSample(drive, demo, NOW);
    expect(trendsStore.getState().samples).toEqual([]);
  });

  it.each([
    [null, false],
    [0, false],
    [-3, false],
    [88, true],
  ])('takes no battery sample for %s (demo %s)', (pct, demo) => {
    addBatterySample(pct, demo, NOW);
    expect(trendsStore.getState().battery).toEqual([]);
  });

  it('replaces a battery sample of the same day', () => {
    addBatterySample(90, false, NOW - 1000);
    addBatterySample(89, false, NOW);
    expect(trendsStore.getState().battery).toEqual([{ at: NOW, pct: 89 }]);
  });
});

describe('diskTrend', () => {
  it('is none without samples', () => expect(diskTrend([], NOW)).toBeNull());

  it.each([
    ['five samples over 20 days', spread(5, 20, 100 * GB, GB), false],
    ['four samples over 28 days', spread(4, 28, 100 * GB, GB), false],
    ['five samples over 21 days', spread(5, 21, 100 * GB, GB), true],
  ])('%s', (_, samples, sloped) => {
    const tr = diskTrend(samples, NOW)!;
    expect(tr.free).toBe(100 * GB);
    if (!sloped) return expect(tr).toMatchObject({ perWeek: null, fullAt: null });
    expect(tr.perWeek).toBeCloseTo(-7 * GB, -3);
    expect(tr.fullAt! - NOW).toBeCloseTo(100 * DAY_MS, -3);
  });

  it('leaves samples older than 30 days out of the slope and has no full date when space grows', () => {
    const old = { at: NOW - 40 * DAY_MS, free: 900 * GB, total: 500 * GB };
    const tr = diskTrend([old, ...spread(5, 25, 100 * GB, -GB)], NOW)!;
    expect(tr.perWeek).toBeCloseTo(7 * GB, -3);
    expect(tr.fullAt).toBeNull();
  });
});

describe('boot and battery measures', () => {
  const boots = (spanDays: number, secs = [40, 41, 39, 60, 58, 57]) =>
    secs.map((s, i) => ({ at: 1_700_000_000 + Math.round((spanDays * 86_400 * i) / (secs.length - 1)), secs: s }));

  it.each([
    ['six boots over 13 days', boots(13), null],
    ['five boots over 30 days', boots(30, [40, 41, 39, 60, 58]), null],
    ['six boots over 14 days', boots(14), { before: 40, now: 58 }],
  ])('%s', (_, b, change) => expect(bootTimeChange(b)).toEqual(change));

  it('sorts boots by time before taking the medians', () => {
    expect(bootTimeChange([...boots(20)].reverse())).toEqual({ before: 40, now: 58 });
  });

  it('gives the battery wear per 30 days over at least 60 days', () => {
    const samples = (span: number) => Array.from({ length: 5 }, (_, i) => ({ at: NOW - (span - (span * i) / 4) * DAY_MS, pct: 90 - (span * i) / 4 / 10 }));
    expect(batteryWearRate(samples(59), NOW)).toBeNull();
    expect(batteryWearRate(samples(80), NOW)).toBeCloseTo(3, 6);
  });
});

describe('rules', () => {
  const trend = (free: number, fullIn: number | null) => ({ free, total: 100, perWeek: null, fullAt: fullIn === null ? null : NOW + fullIn });
  it.each([
    ['low share', trend(14, null), { fire: true, clear: false }],
    ['full within 30 days', trend(50, 30 * DAY_MS), { fire: true, clear: false }],
    ['between the thresholds', trend(17, null), { fire: false, clear: false }],
    ['plenty and full far off', trend(20, 61 * DAY_MS), { fire: false, clear: true }],
    ['plenty but full in 45 days', trend(40, 45 * DAY_MS), { fire: false, clear: false }],
  ])('space: %s', (_, tr, verdict) => expect(spaceRule(tr, NOW)).toEqual(verdict));

  it('space: none without a trend or a size', () => {
    expect(spaceRule(null, NOW)).toBeNull();
    expect(spaceRule({ free: 0, total: 0, perWeek: null, fullAt: null }, NOW)).toBeNull();
  });

  const boots = (secs: number[]) => secs.map((s, i) => ({ at: i * 5 * 86_400, secs: s }));
  it.each([
    ['40 s to 58 s', [40, 41, 39, 60, 58, 57], { fire: true, clear: false }],
    ['20 s to 29 s: 1.45 times but only 9 s more', [20, 20, 20, 29, 29, 29], { fire: false, clear: false }],
    ['40 s to 48 s', [40, 40, 40, 48, 48, 48], { fire: false, clear: true }],
  ])('boot: %s', (_, secs, verdict) => expect(bootRule(boots(secs))).toEqual(verdict));

  const stab = (last: number, prev: number) => ({ last30: { restarts: last, blue_screens: 0 }, prev30: { restarts: prev - 1, blue_screens: 1 } });
  it.each([
    ['3 after 1', stab(3, 1), { fire: true, clear: false }],
    ['3 after 2', stab(3, 2), { fire: false, clear: false }],
    ['1 after 1', stab(1, 1), { fire: false, clear: true }],
  ])('crashes: %s', (_, report, verdict) => expect(crashesRule(report)).toEqual(verdict));
  it('crashes: none without a report', () => expect(crashesRule(null)).toBeNull());
});

describe('alerts', () => {
  const FIRE: Verdict = { fire: true, clear: false };
  const CLEAR: Verdict = { fire: false, clear: true };
  const QUIET: Verdict = { fire: false, clear: false };

  it('arms on the first firing run and notifies on the second', () => {
    const one = stepAlert(undefined, FIRE, NOW);
    expect(one).toEqual({ state: { active: false, pending: true, notifiedAt: 0 }, notify: false });
    expect(stepAlert(one.state, QUIET, NOW).state.pending).toBe(false);
    expect(stepAlert(one.state, FIRE, NOW)).toEqual({ state: { active: true, pending: false, notifiedAt: NOW }, notify: true });
  });

  it('stays active until cleared and then notifies again only after 14 days', () => {
    const active: AlertState = { active: true, pending: false, notifiedAt: NOW };
    expect(stepAlert(active, FIRE, NOW + DAY_MS)).toEqual({ state: active, notify: false });
    const idle = stepAlert(active, CLEAR, NOW + DAY_MS).state;
    const armed = stepAlert(idle, FIRE, NOW + 2 * DAY_MS).state;
    expect(stepAlert(armed, FIRE, NOW + 3 * DAY_MS)).toEqual({ state: { active: true, pending: false, notifiedAt: NOW }, notify: false });
    expect(stepAlert(armed, FIRE, NOW + 14 * DAY_MS).notify).toBe(true);
  });

  it('steps rules with a verdict in order, leaves the others and stores all', () => {
    trendsStore.getState().set({ alerts: { space: { active: false, pending: true, notifiedAt: 0 }, boot: { active: true, pending: false, notifiedAt: 5 } } });
    expect(evaluateTrendAlerts({ crashes: FIRE, boot: null, space: FIRE }, NOW)).toEqual(['space']);
    expect(evaluateTrendAlerts({ crashes: FIRE }, NOW)).toEqual(['crashes']);
    const stored = JSON.parse(localStorage.getItem('kolvex.trends')!).state.alerts;
    expect(stored).toEqual({
      space: { active: true, pending: false, notifiedAt: NOW },
      boot: { active: true, pending: false, notifiedAt: 5 },
      crashes: { active: true, pending: false, notifiedAt: NOW },
    });
  });
});
