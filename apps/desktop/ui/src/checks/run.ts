// The check commands with their progress, as every screen runs them.

import { applyFixesCommand, networkCheck, scan, topicCheck, type FixReply, type FixRequest } from '../bridge/commands';
import { isDesktop } from '../bridge/bridge';
import { applyChoices } from './choices';
import { countAppUpdates, runExtra } from './extras';
import { healthStore, record, recordDevicesHealth, recordTopicHealth, recordUpdateCount } from './health';
import type { Topic } from './topics';

export const runScan = (onStep: (probe: string) => void) => scan(onStep);
export const runNetworkCheck = (onStep: (step: string, state: string) => void) => networkCheck(onStep);

export async function runTopicCheck(topic: Topic, onStep: (probe: string) => void = () => {}) {
  return applyChoices(await topicCheck(topic, onStep));
}

export const applyFixesService = (requests: FixRequest[]): Promise<FixReply> => applyFixesCommand(requests);

type RecheckArea = 'disk' | 'slow' | 'adware' | 'print' | 'sound' | 'updates';
const RECIPE_AREA: Record<string, RecheckArea> = {
  free_disk_space: 'disk',
  recycle_files: 'disk',
  recycle_copies: 'disk',
  disable_startup_items: 'slow',
  close_apps: 'slow',
  block_extensions: 'adware',
  block_notifications: 'adware',
  uninstall_app: 'adware',
  clear_print_queue: 'print',
  restart_audio: 'sound',
  sound_on: 'sound',
  sound_device: 'sound',
  update_apps: 'updates',
  reset_windows_update: 'updates',
};

const rechecking = new Set<RecheckArea>();

async function recheckDevices(areas: RecheckArea[]) {
  const g = await runExtra('devices');
  if (g && (areas.includes('print') || areas.includes('sound'))) recordDevicesHealth(g);
  if (!areas.includes('updates')) return;
  if (g?.say === 'updates') {
    record('updates', 'warn', Date.now(), { say: 'extra.devices.updates', args: g.args });
  } else if (g?.result === 'ok' && healthStore.getState().areas.updates?.say === 'extra.devices.updates') {
    record('updates', 'ok');
  }
  recordUpdateCount(await countAppUpdates(), false);
}

/** Checks the areas of fixed recipes again in the background; never fails. */
export async function recheckAreas(recipeIds: string[]): Promise<void> {
  const areas = [...new Set(recipeIds.map((id) => RECIPE_AREA[id]).filter((a): a is RecheckArea => a !== undefined))].filter(
    (a) => !rechecking.has(a),
  );
  for (const a of areas) rechecking.add(a);
  const jobs: Promise<unknown>[] = [];
  for (const area of areas) {
    if (area === 'disk' || area === 'slow' || area === 'adware') {
      jobs.push(runTopicCheck(area).then((r) => recordTopicHealth(area, r.findings, r.demo)));
    }
  }
  if (isDesktop() && areas.some((a) => a === 'print' || a === 'sound' || a === 'updates')) jobs.push(recheckDevices(areas));
  await Promise.allSettled(jobs);
  for (const a of areas) rechecking.delete(a);
}
