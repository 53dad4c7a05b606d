import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TopicReport } from '../bridge/commands';
import { installShell } from '../test/fakeBridge';
import { appNameKey, isKnownApp } from './apps';
import { applyChoices, choicesStore } from './choices';
import {
  cachedCopiesGrade,
  copiesTotal,
  extraBytes,
  gradeBackup,
  gradeDevices,
  gradeHardware,
  gradeInternet,
  gradeStability,
  loadDuplicates,
  resetExtras,
  type DuplicateGroup,
} from './extras';
import { areaState, heavyExtrasDue, healthStore, record, recordExtrasHealth, recordTopicHealth, recordUpdateCount } from './health';
import { recheckAreas, runTopicCheck } from './run';
import { countOpenExtras, gradeProbe, importantCount, topicState, type Finding } from './topics';

const DAY = 86_400_000;

function finding(id: string, severity: Finding['severity'] = 'suggestion', args: Record<string, unknown> = {}): Finding {
  return { id, severity, title_key: `finding.${id}.title`, body_key: `finding.${id}.body`, args, recipe_id: null, params: {} };
}

beforeEach(() => {
  choicesStore.getState().set({ ignored: [], keep: [], restartLater: null });
  healthStore.getState().set({ areas: {} });
  resetExtras();
});
afterEach(() => vi.useRealTimers());

describe('standing choices', () => {
  const item = (n: number, extra: object = {}) => ({
    id: `LA:item${n}`, name: `Item ${n}`, publisher: null, enabled: true, class: 'candidate' as const, description: null, can_change: true, ...extra,
  });
  const startup = [...Array.from({ length: 10 }, (_, i) => item(i)), item(10, { class: 'essential' }), item(11, { enabled: false })];
  const report = (uptime: number | null) =>
    ({
      findings: [
        { ...finding('startup_many', 'slows_pc', { count: 8, selected: 8 }), recipe_id: 'disable_startup_items', params: { items: ['LA:item0', 'LA:item1', 'LA:item2'] } },
        finding('restart_needed', 'suggestion', { uptime_days: uptime }),
      ],
      startup,
      uptime_days: uptime,
    }) as unknown as TopicReport;
  const ids = (r: TopicReport) => r.findings.map((f) => f.id);

  it.each([
    [25, 21, ['startup_many']],
    [9, 21, ['startup_many', 'restart_needed']],
    [null, 21, ['startup_many', 'restart_needed']],
    [25, null, ['startup_many', 'restart_needed']],
  ])('uptime %s with a restart put off at %s', (uptime, later, expected) => {
    choicesStore.getState().set({ restartLater: later });
    expect(ids(applyChoices(report(uptime)))).toEqual(expected);
  });

  it('recounts startup items without the kept ones', () => {
    const kept2 = applyChoices(report(1), ['LA:item0', 'LA:item5']).findings[0];
    expect([kept2.args.count, kept2.args.selected, kept2.params, kept2.recipe_id]).toEqual([
      8, 2, { items: ['LA:item1', 'LA:item2'] }, 'disable_startup_items',
    ]);
    const allKept = applyChoices(report(1), ['LA:item0', 'LA:item1', 'LA:item2']).findings[0];
    expect([allKept.args.count, allKept.args.selected, allKept.params, allKept.recipe_id]).toEqual([7, 0, {}, null]);
  });

  it('drops the startup finding when fewer than 6 items remain', () => {
    const kept = (n: number) => Array.from({ length: n }, (_, i) => `LA:item${i}`);
    expect(ids(applyChoices(report(1), kept(5)))).toEqual(['restart_needed']);
    expect(ids(applyChoices(report(1), kept(4)))).toEqual(['startup_many', 'restart_needed']);
  });
});

describe('grading', () => {
  it.each([
    [{ print_error: true, printer_online: false }, 'warn', 'print'],
    [{ printer_online: false, muted: true }, 'warn', 'printer_offline'],
    [{ sound_outputs: 0 }, 'warn', 'sound'],
    [{ volume: 4 }, 'warn', 'sound_off'],
    [{ volume: 5, update_days: 31 }, 'warn', 'updates'],
    [{ volume: 5, update_days: 30, printer_online: null }, 'ok', 'ok'],
  ])('devices %j', (status, result, say) => {
    expect(gradeDevices(status)).toMatchObject({ result, say });
  });

  it.each([
    [{ disks: [{ healthy: true }, { healthy: false }], ssd_worn: true }, 'bad', 'disk', undefined],
    [{ disks: [{ healthy: null }], battery: { health_pct: 50, service: true } }, 'warn', 'battery_service', undefined],
    [{ battery: { health_pct: 79, service: false } }, 'warn', 'battery', { pct: 79 }],
    [{ battery: { health_pct: 80, service: false }, devices: [{}, {}] }, 'warn', 'devices', { count: 2 }],
    [{ battery: null, devices: [] }, 'ok', 'ok', undefined],
  ])('hardware %j', (h, result, say, args) => {
    expect(gradeHardware(h)).toEqual(args ? { result, say, args } : { result, say });
  });

  it.each([
    [[], 0, { result: 'ok', say: 'ok' }],
    [[{ id: 'app_closing', app: 'Photos' }], 5, { result: 'warn', say: 'apps', args: { app: 'Photos' } }],
    [[{ id: 'restarts' }], 3, { result: 'bad', say: 'restarts' }],
    [[{ id: 'restarts' }], 2, { result: 'warn', say: 'restarts' }],
    [[{ id: 'disk' }], 0, { result: 'bad', say: 'disk' }],
    [[{ id: 'video_driver' }], 1, { result: 'warn', say: 'video' }],
  ])('stability groups %j with %i blue screens', (groups, screens, grade) => {
    expect(gradeStability({ last30: { blue_screens: screens }, groups })).toEqual(grade);
  });

  it('internet: any problem reads as the one problem text', () => {
    expect([gradeInternet({ problem: 'router_unreachable' }), gradeInternet({ problem: null })]).toEqual([
      { result: 'warn', say: 'problem' },
      { result: 'ok', say: 'ok' },
    ]);
  });

  it('backup and missing answers', () => {
    expect(gradeStability(null)).toBeNull();
    expect(gradeBackup(null)).toBeNull();
    expect(gradeBackup({ system_backup: false, cloud_folders: ['desktop'] })?.say).toBe('none');
    expect(gradeBackup({ system_backup: null, cloud_folders: ['documents'] })?.say).toBe('ok');
  });

  it('topics, probes and counts', () => {
    const fs = [finding('antivirus_off', 'security'), finding('notify_sites'), finding('updates_old')];
    expect([topicState(fs, 'adware'), topicState(fs, 'slow'), topicState(fs, 'disk')]).toEqual(['bad', 'warn', 'ok']);
    expect([gradeProbe(fs, 'security'), gradeProbe(fs, 'browsers'), gradeProbe(fs, 'uptime')]).toEqual(['bad', 'warn', 'ok']);
    const extras = { internet: { result: 'warn' as const, say: 'router_unreachable' }, backup: { result: 'warn' as const, say: 'none' }, copies: null };
    expect(countOpenExtras(extras, ['backup'])).toBe(1);
    expect(importantCount([finding('disk_failing', 'urgent')], { hardware: { result: 'bad', say: 'disk' } })).toBe(2);
  });

  it.each([
    ['Zoom 5.17.1 (x64)', 'zoom'],
    ['PDF Master v2', 'pdf master'],
    ['Tool [beta] 3a', 'tool'],
    ['1.2.3', ''],
  ])('app name key of %s', (name, key) => {
    expect(appNameKey(name)).toBe(key);
  });

  it('known apps compare by key, never by an empty one', () => {
    expect(isKnownApp('Zoom 5.17.1', ['zoom 6.0'])).toBe(true);
    expect(isKnownApp('2.0', ['1.0'])).toBe(false);
    expect(isKnownApp('2.0', ['2.0'])).toBe(true);
  });
});

describe('area health', () => {
  const area = (id: string) => healthStore.getState().areas[id];

  it('a problem stays fresh until seen and becomes fresh again when it changes', () => {
    record('backup', 'warn', 1, { say: 'A' });
    expect(area('backup').fresh).toBeUndefined(); // no earlier record
    record('backup', 'ok', 2);
    record('backup', 'warn', 3, { say: 'A' });
    expect(area('backup').fresh).toBe(true);
    healthStore.getState().set({ areas: { backup: { ...area('backup'), fresh: false } } });
    record('backup', 'warn', 4, { say: 'A' });
    expect(area('backup').fresh).toBeUndefined();
    record('backup', 'warn', 5, { say: 'B' });
    expect(area('backup').fresh).toBe(true);
    record('backup', 'ok', 6);
    expect(area('backup').fresh).toBeUndefined();
  });

  it('an area older than 30 days reads unknown', () => {
    const now = Date.now();
    record('disk', 'bad', now - 31 * DAY);
    record('slow', 'warn', now - 29 * DAY);
    const areas = healthStore.getState().areas;
    expect([areaState(areas, 'disk', now), areaState(areas, 'slow', now), areaState(areas, 'sound', now)]).toEqual(['unknown', 'warn', 'unknown']);
  });

  it('a sample report records nothing; a real one records each topic area', () => {
    recordTopicHealth('all', [finding('restart_needed', 'suggestion', { uptime_days: 12 })], true, 'ok');
    expect(healthStore.getState().areas).toEqual({});
    recordTopicHealth('all', [finding('restart_needed', 'suggestion', { uptime_days: 12 })], false, 'warn');
    expect([area('disk').state, area('slow').say, area('slow').args, area('adware').state, area('internet').state]).toEqual([
      'ok', 'home.area.restart', { count: 12 }, 'ok', 'warn',
    ]);
  });

  it('extras go to their areas; a devices update warning holds the updates area', () => {
    recordExtrasHealth(
      {
        devices: { result: 'warn', say: 'updates', args: { count: 40 } },
        app_updates: { result: 'warn', say: 'some', args: { count: 2 } },
        hardware: { result: 'bad', say: 'disk' },
        backup: { result: 'ok', say: 'ok' },
        stability: null,
      },
      false,
      1000,
    );
    expect(area('updates')).toMatchObject({ state: 'warn', say: 'extra.devices.updates', args: { count: 40 } });
    expect([area('health').say, area('backup').say, area('crashes'), area('print').say, area('sound').say]).toEqual([
      'extra.hardware.disk', undefined, undefined, 'home.area.print_ok', 'home.area.sound_ok',
    ]);
    expect(localStorage.getItem('kolvex.heavy_at')).toBe('1000');
    recordUpdateCount(0, false);
    expect(area('updates').say).toBe('extra.devices.updates');
  });

  it.each([
    [null, true],
    ['abc', true],
    [String(Date.now() - 19 * 3_600_000), false],
    [String(Date.now() - 20 * 3_600_000), true],
    [String(Date.now() + 60_000), true],
  ])('heavy extras with the last run at %s are due: %s', (stored, due) => {
    if (stored !== null) localStorage.setItem('kolvex.heavy_at', stored);
    expect(heavyExtrasDue(Date.now())).toBe(due);
  });
});

describe('duplicates and re-checks', () => {
  const group = (bytes: number, files: number): DuplicateGroup => ({
    id: 'g', bytes, sure: true, files: Array.from({ length: files }, (_, i) => ({ id: `f${i}`, name: 'x', folder: 'documents', bytes, days_old: 1, installer: false })),
  });

  it('shares one running search, caches a list and keeps the total', async () => {
    let answer: (v: unknown) => void = () => {};
    const shell = installShell().answer('duplicates', () => new Promise((r) => (answer = r)));
    const a = loadDuplicates();
    const b = loadDuplicates();
    answer([group(1000, 3), group(500, 2)]);
    expect(await a).toBe(await b);
    expect(shell.names().filter((n) => n === 'duplicates')).toHaveLength(1);
    expect(extraBytes([group(1000, 3), group(500, 2)])).toBe(2500);
    expect(copiesTotal()?.bytes).toBe(2500);
    expect(cachedCopiesGrade()?.say).toBe('some');
  });

  it('a stopped search caches nothing and leaves the total', async () => {
    localStorage.setItem('kolvex.copies_total', JSON.stringify({ at: 1, bytes: 0 }));
    installShell().answer('duplicates', null);
    expect(await loadDuplicates()).toBeNull();
    expect(cachedCopiesGrade()).toEqual({ result: 'ok', say: 'none' });
  });

  it('a topic check outside the shell applies the choices', async () => {
    vi.useFakeTimers();
    choicesStore.getState().set({ restartLater: 21 });
    const run = runTopicCheck('slow');
    await vi.advanceTimersByTimeAsync(4 * 260);
    expect((await run).findings.map((f) => f.id)).not.toContain('restart_needed');
  });

  it('re-checks each area once at a time and records real reports', async () => {
    const report = { topic: 'disk', findings: [finding('disk_low', 'slows_pc')], startup: [], uptime_days: null, demo: false };
    const shell = installShell().answer('topic_check', () => report);
    await Promise.all([recheckAreas(['free_disk_space', 'recycle_files']), recheckAreas(['recycle_copies', 'flush_dns'])]);
    expect(shell.calls.filter((c) => c.name === 'topic_check').map((c) => c.args)).toEqual([{ topic: 'disk' }]);
    expect(healthStore.getState().areas.disk.state).toBe('warn');
    await recheckAreas(['free_disk_space']);
    expect(shell.calls.filter((c) => c.name === 'topic_check')).toHaveLength(2);
  });
});
