import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import type { TopicReport } from '../bridge/commands';
import { sampleTopic } from '../bridge/sample';
import { choicesStore } from '../checks/choices';
import { resetExtras } from '../checks/extras';
import { healthStore } from '../checks/health';
import { installShell, type FakeShell } from '../test/fakeBridge';
import { initialNav, navStore } from '../store/nav';
import { prefsStore, reloadPrefs } from '../store/prefs';
import type { Step } from '../ui/widgets';
import { TopicScreen, stepRows } from './TopicScreen';

const t = (k: string, v?: Record<string, unknown>) => (v ? `${k} ${JSON.stringify(v)}` : k);

function cleanReport(): TopicReport {
  return { ...sampleTopic('all'), findings: [], new_apps: [], browsers: [], demo: false };
}

function healthyShell(report: TopicReport | (() => Promise<unknown>), backup: unknown = { system_backup: true, cloud_folders: [] }): FakeShell {
  return installShell()
    .answer('topic_check', report)
    .answer('network_check', { steps: [], problem: null, wifi: false, vpn_active: false, admin_helper: false, demo: false })
    .answer('repair_status', { status: { print_error: false, printer_online: true, sound_outputs: 2, muted: false, volume: 50, update_days: null }, demo: false })
    .answer('app_updates', [])
    .answer('hardware', { battery: null, disks: [], devices: [] })
    .answer('stability', { last30: { blue_screens: 0 }, groups: [] })
    .answer('backup', backup)
    .answer('duplicates', []);
}

beforeEach(() => {
  vi.useFakeTimers();
  reloadPrefs();
  prefsStore.getState().set({ onboarded: true });
  navStore.setState(initialNav());
  choicesStore.getState().set({ ignored: [], keep: [], restartLater: null });
  healthStore.getState().set({ areas: {} });
  resetExtras();
});
afterEach(() => vi.useRealTimers());

async function openCheck(topic: 'all' | 'disk' | 'slow' | 'adware') {
  navStore.getState().check(topic);
  const view = render(<TopicScreen />);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(3000);
  });
  return view;
}

describe('progress rows', () => {
  const row = (id: string, state: Step['state']): Step => ({ id, label: id, state });

  it.each([
    [['busy', 'busy', 'busy', 'busy', 'busy', 'busy'], ['busy', 'busy', 'busy', 'busy', 'scan.waiting {"n":2}']],
    [['done', 'ok', 'skipped', 'warn', 'busy'], ['scan.passed {"n":3}', 'warn', 'busy']],
    [['failed', 'bad'], ['failed', 'bad']],
  ])('%j', (states, labels) => {
    const rows = stepRows(states.map((s, i) => row(`${s}${i}`, s as Step['state'])), t);
    expect(rows.map((r) => (r.id.startsWith('passed') || r.id === 'waiting' ? String(r.label) : r.state))).toEqual(labels);
  });
});

describe('topic screen', () => {
  it('a full check with no findings and only fine extras says everything is fine and opens on disk', async () => {
    healthyShell(cleanReport());
    await openCheck('all');
    expect(screen.getByRole('heading', { level: 1, name: 'Everything looks fine' })).toBeTruthy();
    expect(screen.getByRole('button', { name: /^Disk/, current: true })).toBeTruthy();
    expect(healthStore.getState().areas.disk.state).toBe('ok');
    expect(navStore.getState().lastCheck).toMatchObject({ found: 0, important: 0 });
  });

  it('an ignored warning shows as ignored and does not count; graded bad it counts again', async () => {
    choicesStore.getState().set({ ignored: ['backup', 'hardware'] });
    const shell = healthyShell(cleanReport(), { system_backup: false, cloud_folders: [] });
    shell.answer('hardware', { battery: null, disks: [{ healthy: false }], devices: [] });
    await openCheck('all');
    expect(screen.getByRole('heading', { level: 1, name: 'I found 1 thing worth fixing' })).toBeTruthy();
    const backupRow = screen.getByRole('button', { name: /^Backup/ });
    expect(backupRow.textContent).toContain('Ignored');
    expect(navStore.getState().lastCheck).toMatchObject({ found: 1, important: 1 });
  });

  it('a preset opens the full results without a run and is used once', async () => {
    const shell = healthyShell(cleanReport());
    navStore.setState({ preset: { ...sampleTopic('all'), demo: false } });
    await openCheck('all');
    expect(shell.names()).not.toContain('topic_check');
    expect(navStore.getState().preset).toBeNull();
    await act(async () => screen.getByRole('button', { name: 'Check again' }).click());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(shell.names()).toContain('topic_check');
  });

  it('leaving during a check records nothing', async () => {
    let answer: (r: unknown) => void = () => {};
    healthyShell(() => new Promise((r) => (answer = r)));
    navStore.getState().check('all');
    const view = render(<TopicScreen />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    view.unmount();
    answer(cleanReport());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect([healthStore.getState().areas, navStore.getState().lastCheck]).toEqual([{}, null]);
  });

  it('a failed check shows the error with the way home', async () => {
    healthyShell(() => Promise.reject('scan failed'));
    await openCheck('disk');
    expect(screen.getByText("The check didn't finish. Please try again.")).toBeTruthy();
    expect(healthStore.getState().areas).toEqual({});
  });
});

it('the sample check runs from home and lists what it found', async () => {
  render(<App />);
  await act(async () => screen.getByRole('button', { name: 'Check my computer' }).click());
  expect(screen.getByRole('heading', { level: 1, name: 'Checking your computer…' })).toBeTruthy();
  await act(async () => {
    await vi.advanceTimersByTimeAsync(6 * 260 + 1500);
  });
  expect(screen.getByText(/This is sample data/)).toBeTruthy();
  expect(screen.getByRole('heading', { level: 1, name: /^I found \d+ things worth fixing$/ })).toBeTruthy();
  // A sample report is held and counted, but never recorded as health.
  expect(navStore.getState().lastCheck).not.toBeNull();
  expect(healthStore.getState().areas).toEqual({});
});
