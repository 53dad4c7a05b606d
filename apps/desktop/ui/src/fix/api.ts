// The fix engine as the screens see it: applying, previewing, listing and
// undoing fixes, and the two file lists whose items a fix moves away.

import {
  bigFiles,
  previewFix as previewCommand,
  duplicatesProgress as progressCommand,
  duplicatesStop,
  history,
  undoFix as undoCommand,
  type FixRequest,
  type HistoryEntry,
} from '../bridge/commands';
import { isMac } from '../platform';
import { countEvent } from '../usage';

export { applyFixes } from '../checks/fixes';
export { applyFixesService } from '../checks/run';
export { cachedDuplicates, forgetDuplicates, loadDuplicates, type DuplicateGroup } from '../checks/extras';
export type { FixOutcome, FixReply, FixRequest, HistoryEntry } from '../bridge/commands';

/** After one of these succeeded, a restart is offered. */
export const restartAfterRecipes: readonly string[] = ['reset_network', 'reset_font_cache'];

const ALWAYS_IRREVERSIBLE = ['free_disk_space', 'clear_print_queue', 'reset_windows_update', 'reset_network', 'update_apps', 'close_apps'];

/** Recipes whose changes cannot be taken back; a Mac moves apps to the Trash, so removing one can be. */
export function irreversibleRecipes(mac = isMac()): readonly string[] {
  return mac ? ALWAYS_IRREVERSIBLE : [...ALWAYS_IRREVERSIBLE, 'uninstall_app'];
}

/** What a fix would change now, as change keys; null when nothing or when it cannot tell. */
export const previewFix = (request: Pick<FixRequest, 'recipe_id' | 'params'>): Promise<string[] | null> =>
  previewCommand(request.recipe_id, request.params ?? {});

const HISTORY_MAX = 50;

/** The journal, newest first, whatever order an answer came in. */
export async function loadHistory(): Promise<HistoryEntry[]> {
  const entries = await history();
  if (!Array.isArray(entries)) return [];
  return [...entries].sort((a, b) => b.created_at - a.created_at || b.id - a.id).slice(0, HISTORY_MAX);
}

export async function undoFix(id: number): Promise<void> {
  countEvent('undo');
  await undoCommand(id);
}

export interface BigFile {
  id: string;
  name: string;
  folder: string;
  bytes: number;
  days_old: number;
  installer: boolean;
}

export async function loadBigFiles(): Promise<BigFile[]> {
  const files = (await bigFiles()) as BigFile[] | null;
  return Array.isArray(files) ? files : [];
}

/** [done, total] bytes of the running duplicate search. */
export async function duplicatesProgress(): Promise<[number, number]> {
  const p = await progressCommand();
  return Array.isArray(p) && p.length === 2 ? [Number(p[0]), Number(p[1])] : [0, 0];
}

export const stopDuplicates = (): Promise<void> => duplicatesStop();
