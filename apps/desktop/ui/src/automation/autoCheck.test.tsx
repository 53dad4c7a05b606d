import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FixReply, TopicReport } from '../bridge/commands';
import type { Finding } from '../checks/topics';
import { navStore, initialNav } from '../store/nav';
import { defaultPrefs, prefsStore } from '../store/prefs';
import { trendsStore } from '../trends';
import { autoCheck, resetAutoCheck, runAutopilot, runHeavyExtras, useAutomation, type AutoMemory } from './autoCheck';

const m = vi.hoisted(() => ({
  runTopicCheck: vi.fn(),
  applyFixesService: vi.fn(),
  recheckAreas: vi.fn(),
  runExtra: vi.fn(),
  countAppUpdates: vi.fn(),
  notifyUser: vi.fn(),
  bootTimes: vi.fn(),
  stability: vi.fn(),
}));
vi.mock('../checks/run', () => ({ runTopicCheck: m.runTopicCheck, applyFixesService: m.applyFixesService, recheckAreas: m.recheckAreas }));
vi.mock('../checks/extras', async (orig) => ({ ...(await orig<object>()), runExtra: m.runExtra, countAppUpdates: m.countAppUpdates }));
vi.mock('../frame/notices', () => ({ notifyUser: m.notifyUser }));
vi.mock('../bridge/commands', async (orig) => ({ ...(await orig<object>()), bootTimes: m.bootTimes, stability: m.stability }));

const NOW = 1_800_000_000_000;
const WEEK = 604_800_000;
const MB = 1_048_576;

const finding = (id: string): Finding => ({
  id,
  severity: 'slows_pc',
  title_key: `finding.${id}.title`,
  body_key: `finding.${id}.body`,
  args: {},
  recipe_id: null,
  params: {},
});

function report(findings: Finding[], extra: Partial<TopicReport> = {}): TopicReport {
  return {
    topic: 'all',
    findings,
    system_drive: { letter: 'Macintosh HD', total_bytes: 500e9, free_bytes: 100e9, is_system: true },
    cleanable: [],
    startup: [],
    uptime_days: 1,
    security: null,
    browsers: [],
    recent_apps: [],
    new_apps: [],
    defender_scan: false,
    fine: [],
    demo: false,
    ...extra,
  };
}

const reply = (ok: boolean, freed: number | null): FixReply => ({
  outcomes: [{ finding_id: 'autopilot', recipe_id: 'free_disk_space', entry_id: 1, ok, changed: [], undoable: false, freed_bytes: freed, checked: false, still_there: false, not_done: [] }],
  restore_point: false,
});

beforeEach(() => {
  vi.clearAllMocks();
  resetAutoCheck();
  prefsStore.getState().set({ ...defaultPrefs, onboarded: true });
  navStore.setState(initialNav());
  trendsStore.getState().set({ samples: [], battery: [], alerts: {} });
  m.runExtra.mockResolvedValue({ result: 'ok', say: 'ok' });
  m.countAppUpdates.mockResolvedValue(0);
  m.notifyUser.mockResolvedValue(undefined);
  m.recheckAreas.mockResolvedValue(undefined);
  m.bootTimes.mockResolvedValue([]);
  m.stability.mockResolvedValue(null);
});
afterEach(() => vi.useRealTimers());

describe('runAutopilot', () => {
  const cleanable = (bytes: number): TopicReport['cleanable'] => [
    ['user_temp', { bytes: bytes - 1000, files: 3 }],
    ['recycle_bin', { bytes: 900 * MB, files: 9 }],
    ['crash_dumps', { bytes: 1000, files: 1 }],
    ['browser_cache', { bytes: 0, files: 0 }],
  ];

  it.each([
    ['off', { autopilot: false, autopilotAt: 0 }, 60 * MB, null, false],
    ['tried less than a week ago', { autopilot: true, autopilotAt: NOW - WEEK + 1 }, 60 * MB, null, false],
    ['below 50 MiB', { autopilot: true, autopilotAt: 0 }, 50 * MB - 1, null, true],
  ])('cleans nothing when %s', async (_, prefs, bytes, result, stamped) => {
    prefsStore.getState().set(prefs);
    expect(await runAutopilot(report([], { cleanable: cleanable(bytes) }), NOW)).toBe(result);
    expect(m.applyFixesService).not.toHaveBeenCalled();
    expect(prefsStore.getState().autopilotAt === NOW).toBe(stamped);
  });

  it.each([
    ['the freed bytes', reply(true, 70 * MB), 70 * MB],
    ['the total when the outcome names none', reply(true, null), 60 * MB],
    ['null for a failed clean-up', reply(false, 70 * MB), null],
  ])('sends the temporary-file kinds in one fix and returns %s', async (_, answer, result) => {
    prefsStore.getState().set({ autopilot: true, autopilotAt: NOW - WEEK });
    m.applyFixesService.mockResolvedValue(answer);
    expect(await runAutopilot(report([], { cleanable: cleanable(60 * MB) }), NOW)).toBe(result);
    expect(m.applyFixesService).toHaveBeenCalledWith([
      { finding_id: 'autopilot', recipe_id: 'free_disk_space', params: { areas: ['user_temp', 'crash_dumps'], bytes: 60 * MB } },
    ]);
    expect(prefsStore.getState().autopilotAt).toBe(NOW);
  });
});

describe('autoCheck', () => {
  const memory = (): AutoMemory => ({ seen: '' });

  it('notifies the first run with findings and again only when they change', async () => {
    m.runTopicCheck.mockResolvedValue(report([finding('junk_files'), finding('disk_low')]));
    const mem = memory();
    await autoCheck(true, mem);
    expect(m.notifyUser).toHaveBeenCalledTimes(1);
    expect(m.notifyUser.mock.calls[0][2]).toBe('results');
    expect(m.notifyUser.mock.calls[0][1].split('\n')).toHaveLength(2);
    expect(mem.seen).toBe('disk_low,junk_files');
    navStore.setState({ autoResult: null });
    await autoCheck(false, mem);
    expect(m.notifyUser).toHaveBeenCalledTimes(1);
    expect(navStore.getState().autoResult).toBeNull();
    m.runTopicCheck.mockResolvedValue(report([finding('junk_files')]));
    await autoCheck(false, mem);
    expect(m.notifyUser).toHaveBeenCalledTimes(2);
  });

  it('keeps a first run without findings as the result without a notice', async () => {
    const r = report([]);
    m.runTopicCheck.mockResolvedValue(r);
    await autoCheck(true, memory());
    expect(m.notifyUser).not.toHaveBeenCalled();
    expect(navStore.getState().autoResult).toBe(r);
    expect(navStore.getState().lastCheck).toMatchObject({ found: 0, important: 0 });
    expect(trendsStore.getState().samples).toHaveLength(1);
  });

  it('records no sample and re-checks nothing for a sample report', async () => {
    prefsStore.getState().set({ autopilot: true });
    m.runTopicCheck.mockResolvedValue(report([], { demo: true, cleanable: [['user_temp', { bytes: 90 * MB, files: 1 }]] }));
    m.applyFixesService.mockResolvedValue(reply(true, 90 * MB));
    await autoCheck(true, memory());
    expect(trendsStore.getState().samples).toEqual([]);
    expect(m.recheckAreas).not.toHaveBeenCalled();
    expect(m.notifyUser.mock.calls[0][2]).toBe('history');
  });

  it.each([
    ['the topic screen is shown', () => navStore.setState({ screen: 'topic' })],
    ['a preset waits', () => navStore.setState({ preset: report([]) })],
  ])('does nothing while %s', async (_, arrange) => {
    arrange();
    await autoCheck(true, memory());
    expect(m.runTopicCheck).not.toHaveBeenCalled();
  });

  it('runs one automatic check at a time and ends silently when the check fails', async () => {
    let fail: (e: unknown) => void = () => {};
    m.runTopicCheck.mockReturnValueOnce(new Promise((_, reject) => (fail = reject)));
    const first = autoCheck(true, memory());
    await autoCheck(true, memory());
    expect(m.runTopicCheck).toHaveBeenCalledTimes(1);
    fail(new Error('engine gone'));
    await first;
    expect(m.notifyUser).not.toHaveBeenCalled();
    expect(navStore.getState().lastCheck).toBeNull();
    m.runTopicCheck.mockResolvedValue(report([]));
    await autoCheck(true, memory());
    expect(navStore.getState().lastCheck).not.toBeNull();
  });

  it('announces a trend alert on the second firing run, after the failures of other steps', async () => {
    m.countAppUpdates.mockRejectedValue(new Error('no store'));
    m.stability.mockResolvedValue({ last30: { restarts: 4, blue_screens: 0 }, prev30: { restarts: 0, blue_screens: 0 } });
    m.runTopicCheck.mockResolvedValue(report([]));
    await autoCheck(true, memory());
    expect(m.notifyUser).not.toHaveBeenCalled();
    await autoCheck(false, memory());
    expect(m.notifyUser).toHaveBeenCalledTimes(1);
    expect(m.notifyUser.mock.calls[0][2]).toBeUndefined();
  });
});

describe('runHeavyExtras', () => {
  it('runs the heavy extras once in 20 hours, without internet and app updates', async () => {
    expect(await runHeavyExtras(false, NOW)).toBe(true);
    const areas = m.runExtra.mock.calls.map((c) => c[0]);
    expect(areas).not.toContain('internet');
    expect(areas).not.toContain('app_updates');
    expect(areas).toContain('hardware');
    expect(await runHeavyExtras(false, NOW + 3_600_000)).toBe(false);
  });

  it.each([
    ['elsewhere', false, false, ['devices', 'hardware', 'stability', 'backup', 'copies']],
    ['on a Mac without a copies total', true, false, ['hardware', 'stability', 'backup']],
    ['on a Mac with a copies total', true, true, ['hardware', 'stability', 'backup', 'copies']],
  ])('runs the areas %s', async (_, mac, total, areas) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(mac ? 'Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0)' : 'Mozilla/5.0 (X11; Linux x86_64)');
    if (total) localStorage.setItem('kolvex.copies_total', JSON.stringify({ at: NOW, bytes: 5 }));
    await runHeavyExtras(false, NOW);
    expect(m.runExtra.mock.calls.map((c) => c[0])).toEqual(areas);
  });
});

describe('scheduler', () => {
  function Frame() {
    useAutomation();
    return null;
  }

  it.each([
    ['on', { autoCheck: true, autopilot: false }, 1],
    ['off with autopilot on', { autoCheck: false, autopilot: true }, 1],
    ['off with autopilot off', { autoCheck: false, autopilot: false }, 0],
    ['on before onboarding', { autoCheck: true, onboarded: false }, 0],
  ])('with the automatic check %s', async (_, prefs, runs) => {
    vi.useFakeTimers();
    m.runTopicCheck.mockResolvedValue(report([]));
    prefsStore.getState().set(prefs);
    const view = render(<Frame />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(3_999)));
    expect(m.runTopicCheck).not.toHaveBeenCalled();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(m.runTopicCheck).toHaveBeenCalledTimes(runs);
    await act(async () => void (await vi.advanceTimersByTimeAsync(86_400_000)));
    expect(m.runTopicCheck).toHaveBeenCalledTimes(2 * runs);
    view.unmount();
    await act(async () => void (await vi.advanceTimersByTimeAsync(2 * 86_400_000)));
    expect(m.runTopicCheck).toHaveBeenCalledTimes(2 * runs);
  });
});
