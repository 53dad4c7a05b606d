// The owner's standing choices, laid over every topic report before anyone
// sees it: a restart put off for this uptime, startup items marked as needed.

import type { TopicReport } from '../bridge/commands';
import { STORAGE_KEYS, createPersistedStore } from '../store/persist';
import type { Finding } from './topics';

interface Choices {
  ignored: string[];
  keep: string[];
  restartLater: number | null;
}

const strings = (v: unknown) => Array.isArray(v) && v.every((x) => typeof x === 'string');

export const choicesStore = createPersistedStore<Choices>(
  STORAGE_KEYS.choices,
  { ignored: [], keep: [], restartLater: null },
  {
    valid: (field, v) => (field === 'restartLater' ? v === null || (typeof v === 'number' && Number.isFinite(v)) : strings(v)),
  },
);

const toggled = (list: string[], id: string) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]);

export const setRestartLater = (days: number | null) => choicesStore.getState().set({ restartLater: days });
export const toggleIgnored = (area: string) => choicesStore.getState().set({ ignored: toggled(choicesStore.getState().ignored, area) });
export const toggleKeep = (id: string) => choicesStore.getState().set({ keep: toggled(choicesStore.getState().keep, id) });

// Fewer switchable startup items than this are not worth a finding.
const STARTUP_MANY = 6;

type ChoiceReport = Pick<TopicReport, 'findings' | 'startup' | 'uptime_days'>;

export function applyChoices<R extends ChoiceReport>(report: R, keep: readonly string[] = choicesStore.getState().keep): R {
  const { restartLater } = choicesStore.getState();
  let findings: Finding[] = report.findings;
  const uptime = report.uptime_days;
  if (restartLater !== null && typeof uptime === 'number' && uptime >= restartLater) {
    findings = findings.filter((f) => f.id !== 'restart_needed');
  }
  const many = findings.find((f) => f.id === 'startup_many');
  if (many && keep.length > 0) {
    const remaining = (report.startup ?? []).filter((i) => i.enabled && i.class !== 'essential' && !keep.includes(i.id));
    if (remaining.length < STARTUP_MANY) {
      findings = findings.filter((f) => f !== many);
    } else {
      const items = Array.isArray(many.params.items) ? (many.params.items as string[]).filter((id) => !keep.includes(id)) : null;
      const left = items ? items.length : 0;
      const params = items && left > 0 ? { ...many.params, items } : {};
      const replaced: Finding = {
        ...many,
        args: { ...many.args, count: remaining.length, selected: left },
        recipe_id: left > 0 ? many.recipe_id : null,
        params,
      };
      findings = findings.map((f) => (f === many ? replaced : f));
    }
  }
  return findings === report.findings ? report : { ...report, findings };
}
