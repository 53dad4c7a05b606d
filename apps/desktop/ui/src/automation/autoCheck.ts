// What the page does by itself while the window lives, also hidden in the
// tray: the daily check, the weekly clean-up, the heavier extras and the
// trend alerts. Every step after the check is guarded so one failure does not
// cost the rest of the run.

import { useEffect } from 'react';
import { bootTimes, stability, type TopicReport } from '../bridge/commands';
import { copiesTotal, countAppUpdates, extraAreas, runExtra, type ExtraArea, type Extras } from '../checks/extras';
import { heavyExtrasDue, recordExtrasHealth, recordTopicHealth, recordUpdateCount } from '../checks/health';
import { applyFixesService, recheckAreas, runTopicCheck } from '../checks/run';
import { findingTitle, importantCount, type Grade3 } from '../checks/topics';
import { notifyUser } from '../frame/notices';
import { currentLanguage, formatSize, t } from '../i18n';
import { isMac } from '../platform';
import { playSound } from '../sound';
import { navStore } from '../store/nav';
import { prefsStore } from '../store/prefs';
import {
  addDiskSample,
  bootRule,
  crashesRule,
  diskTrend,
  evaluateTrendAlerts,
  spaceRule,
  trendsStore,
  type AlertId,
  type Boot,
  type StabilityCounts,
} from '../trends';
import { countEvent } from '../usage';

export const FIRST_RUN_MS = 4_000;
export const EVERY_MS = 86_400_000;
const AUTOPILOT_EVERY_MS = 604_800_000;
const AUTOPILOT_MIN_BYTES = 52_428_800;
export const autopilotKinds = ['user_temp', 'browser_cache', 'crash_dumps', 'update_cache'];

export interface AutoMemory {
  seen: string;
}

let running = false;

/** For tests: a fresh page. */
export function resetAutoCheck() {
  running = false;
}

const ignore = () => {};

/** The weekly clean-up after an automatic check; the freed bytes, or null. */
export async function runAutopilot(report: Pick<TopicReport, 'cleanable'>, now = Date.now()): Promise<number | null> {
  const prefs = prefsStore.getState();
  if (!prefs.autopilot || now - prefs.autopilotAt < AUTOPILOT_EVERY_MS) return null;
  // Stamped first: a week passes before the next attempt even when nothing is cleaned.
  prefs.set({ autopilotAt: now });
  const picked = (report.cleanable ?? []).filter(([kind, c]) => autopilotKinds.includes(kind) && c.bytes > 0);
  const total = picked.reduce((sum, [, c]) => sum + c.bytes, 0);
  if (total < AUTOPILOT_MIN_BYTES) return null;
  const reply = await applyFixesService([
    { finding_id: 'autopilot', recipe_id: 'free_disk_space', params: { areas: picked.map(([kind]) => kind), bytes: total } },
  ]);
  const first = reply.outcomes[0];
  if (!first || !first.ok) return null;
  return first.freed_bytes ?? total;
}

/** The heavier extras, at most every 20 hours; whether they ran. */
export async function runHeavyExtras(demo: boolean, now = Date.now()): Promise<boolean> {
  if (!heavyExtrasDue(now)) return false;
  const mac = isMac();
  const areas = extraAreas(mac).filter(
    (a) => a !== 'internet' && a !== 'app_updates' && !(mac && a === 'copies' && copiesTotal() === null),
  );
  const got: Extras = {};
  await Promise.all(areas.map((a: ExtraArea) => runExtra(a).then((g) => void (got[a] = g))));
  recordExtrasHealth(got, demo, now);
  return true;
}

/** The trend rules of this run; the ids to announce, in the order space, boot, crashes. */
export async function checkTrendAlerts(now = Date.now()): Promise<AlertId[]> {
  if (!prefsStore.getState().trendAlerts) return [];
  const [boots, report] = await Promise.all([
    bootTimes().then(
      (b) => (Array.isArray(b) ? (b as Boot[]) : []),
      () => [] as Boot[],
    ),
    stability().then(
      (s) => (s ?? null) as StabilityCounts | null,
      () => null,
    ),
  ]);
  return evaluateTrendAlerts(
    { space: spaceRule(diskTrend(trendsStore.getState().samples, now), now), boot: bootRule(boots), crashes: crashesRule(report) },
    now,
  );
}

const internetState = (g: Extras['internet']): Grade3 | undefined => (g ? (g.result === 'ok' ? 'ok' : 'warn') : undefined);

/** One automatic run; never throws. */
export async function autoCheck(first: boolean, memory: AutoMemory): Promise<void> {
  const nav = navStore.getState();
  if (running || nav.screen === 'topic' || nav.preset !== null) return;
  running = true;
  try {
    await autoRun(first, memory);
  } catch {
    // A failed automatic check stays silent; the next one tries again.
  } finally {
    running = false;
  }
}

async function autoRun(first: boolean, memory: AutoMemory) {
  const [checked, internet] = await Promise.all([
    runTopicCheck('all').then(
      (r) => ({ report: r }),
      () => null,
    ),
    runExtra('internet'),
  ]);
  if (!checked) return;
  const report = checked.report;
  const findings = report.findings;

  let freed: number | null = null;
  try {
    freed = await runAutopilot(report);
    if (freed !== null && freed > 0) {
      await notifyUser(t('autopilot.notice', { size: formatSize(freed, currentLanguage()) }), '', 'history');
    }
  } catch {
    // The clean-up is tried again next week.
  }

  recordTopicHealth('all', findings, report.demo, internetState(internet));
  if (freed !== null && freed > 0 && !report.demo) void recheckAreas(['free_disk_space']).catch(ignore);
  addDiskSample(report.system_drive, report.demo);

  void countAppUpdates()
    .then((n) => recordUpdateCount(n, report.demo))
    .catch(ignore);
  void runHeavyExtras(report.demo).catch(ignore);

  try {
    for (const id of await checkTrendAlerts()) await notifyUser(t(`trends.alert.${id}`), t('trends.alert.body'));
  } catch {
    // Alerts are looked at again on the next run.
  }

  countEvent('check_auto');
  for (const f of findings) countEvent('found', `auto_${f.id}`);

  const signature = findings
    .map((f) => f.id)
    .sort()
    .join(',');
  const changed = signature !== '' && signature !== memory.seen;
  memory.seen = signature;

  const now = Date.now();
  navStore.setState({
    report: { findings, fine: report.fine, defender_scan: report.defender_scan, demo: report.demo },
    lastCheck: { at: now, found: findings.length, important: importantCount(findings) },
  });
  if (!first && !changed) return;
  navStore.setState({ autoResult: report });
  if (findings.length === 0) return;
  playSound('complete');
  const body = findings
    .slice(0, 3)
    .map((f) => findingTitle(f))
    .join('\n');
  await notifyUser(t('auto.title', { count: findings.length }), body, 'results').catch(ignore);
}

/** The scheduler: a first run 4 s after enabling, then one every 24 hours from enabling. */
export function useAutoCheck(enabled: boolean) {
  useEffect(() => {
    if (!enabled) return;
    const memory: AutoMemory = { seen: '' };
    const firstTimer = setTimeout(() => void autoCheck(true, memory), FIRST_RUN_MS);
    const daily = setInterval(() => void autoCheck(false, memory), EVERY_MS);
    return () => {
      clearTimeout(firstTimer);
      clearInterval(daily);
    };
  }, [enabled]);
}

/** The scheduler as the frame starts it: on for an onboarded owner with the automatic check or autopilot on. */
export function useAutomation() {
  const on = prefsStore((s) => s.onboarded && (s.autoCheck || s.autopilot));
  useAutoCheck(on);
}
