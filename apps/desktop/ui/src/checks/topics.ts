// What ties findings and probes to the check topics, and the small grading
// rules every check screen shares.

import type { Finding, Probe, Topic } from '../bridge/reports';
import { t } from '../i18n';
import type { ExtraArea, Extras } from './grades';

export type { Finding, Probe, Topic };
export type Grade3 = 'ok' | 'warn' | 'bad';

export const topicProbes: Record<Topic, Probe[]> = {
  disk: ['disk'],
  slow: ['startup', 'uptime', 'updates', 'disk'],
  adware: ['security', 'browsers'],
  all: ['disk', 'startup', 'updates', 'security', 'uptime', 'browsers'],
};

export type SingleTopic = Exclude<Topic, 'all'>;

// The slow list leaves out disk_low: the slow screens do not show it.
export const topicFindingIds: Record<SingleTopic, string[]> = {
  disk: ['disk_low', 'junk_files', 'disk_failing'],
  slow: ['startup_many', 'restart_needed', 'updates_old'],
  adware: ['antivirus_off', 'antivirus_outdated', 'browser_extensions', 'search_changed', 'notify_sites'],
};

export const findingProbe: Record<string, Probe> = {
  disk_low: 'disk',
  junk_files: 'disk',
  disk_failing: 'disk',
  startup_many: 'startup',
  restart_needed: 'uptime',
  updates_old: 'updates',
  antivirus_off: 'security',
  antivirus_outdated: 'security',
  browser_extensions: 'browsers',
  search_changed: 'browsers',
  notify_sites: 'browsers',
};

const serious = (f: Finding) => f.severity === 'security' || f.severity === 'urgent';

function grade(findings: Finding[]): Grade3 {
  if (findings.length === 0) return 'ok';
  return findings.some(serious) ? 'bad' : 'warn';
}

export function topicState(findings: Finding[], topic: SingleTopic): Grade3 {
  return grade(findings.filter((f) => topicFindingIds[topic].includes(f.id)));
}

export function gradeProbe(findings: Finding[], probe: Probe): Grade3 {
  return grade(findings.filter((f) => findingProbe[f.id] === probe));
}

export function importantCount(findings: Finding[], extras: Extras = {}): number {
  const bad = Object.values(extras).filter((g) => g && g.result === 'bad').length;
  return findings.filter(serious).length + bad;
}

export function countOpenExtras(extras: Extras, ignored: readonly string[]): number {
  return (Object.entries(extras) as [ExtraArea, Extras[ExtraArea]][]).filter(
    ([area, g]) => g && g.result !== 'ok' && !(g.result === 'warn' && ignored.includes(area)),
  ).length;
}

/** A finding's title with its arguments; plural titles count `count`, else 1. */
export function findingTitle(f: Finding): string {
  const count = typeof f.args.count === 'number' ? f.args.count : 1;
  return t(f.title_key, { ...f.args, count });
}

export function findingsLine(findings: Finding[]): string {
  return findings.map(findingTitle).join(' · ');
}
