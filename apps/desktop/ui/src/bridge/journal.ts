// The fix journal a page keeps outside the desktop shell: fixes "succeed" and
// can be undone, so the fix and history screens can be worked through.

import { isMac } from '../platform';
import { sampleBigFiles, sampleDuplicates, sampleStartup } from './sample';

export interface FixRequest {
  finding_id: string;
  recipe_id: string;
  params: Record<string, unknown>;
}

export interface FixOutcome {
  finding_id: string;
  recipe_id: string;
  entry_id: number | null;
  ok: boolean;
  changed: string[];
  undoable: boolean;
  freed_bytes: number | null;
  checked: boolean;
  still_there: boolean;
  not_done: string[];
}

export interface FixReply {
  outcomes: FixOutcome[];
  restore_point: boolean;
}

export interface HistoryEntry {
  id: number;
  created_at: number;
  title_key: string;
  status: 'applying' | 'applied' | 'failed' | 'undone';
  can_undo: boolean;
  reversible: boolean;
  freed_bytes: number | null;
}

const NO_UNDO = new Set([
  'free_disk_space', 'flush_dns', 'renew_ip', 'restart_adapter', 'clear_print_queue', 'restart_audio',
  'restart_shell', 'reset_windows_update', 'reset_network', 'reset_store', 'restart_bluetooth',
  'rebuild_search_index', 'reset_font_cache', 'reset_open_with', 'update_apps', 'close_apps',
]);

const FREES = new Set(['free_disk_space', 'clear_print_queue', 'reset_windows_update', 'reset_network', 'update_apps', 'close_apps']);

const UNCHECKED = new Set([
  'flush_dns', 'renew_ip', 'restart_adapter', 'restart_audio', 'restart_shell', 'reset_windows_update',
  'reset_store', 'reset_network', 'restart_bluetooth', 'rebuild_search_index', 'reset_font_cache', 'reset_open_with',
]);

// What a recipe without items or areas changed, named with the change labels
// the catalogue has for it.
const FIXED_CHANGE: Record<string, string> = {
  flush_dns: 'action.network.flush_dns',
  clear_proxy: 'action.network.clear_proxy',
  turn_on_adapter: 'action.network.enable_adapters',
  renew_ip: 'action.network.renew_ip',
  restart_adapter: 'action.network.restart_adapter',
  use_public_dns: 'action.network.use_public_dns',
  reset_network: 'action.repair.reset_winsock',
  clear_print_queue: 'action.repair.clear_print_queue',
  restart_audio: 'action.repair.restart_audio',
  sound_on: 'action.repair.sound_on',
  restart_shell: 'action.repair.restart_shell',
  reset_windows_update: 'action.repair.reset_windows_update',
  reset_store: 'action.repair.reset_store',
  restart_bluetooth: 'action.repair.restart_bluetooth',
  rebuild_search_index: 'action.repair.rebuild_search_index',
  reset_font_cache: 'action.repair.reset_font_cache',
  reset_open_with: 'action.repair.reset_open_with',
};

function undoable(recipe: string): boolean {
  if (recipe === 'uninstall_app') return isMac();
  return !NO_UNDO.has(recipe);
}

function freed(req: FixRequest): number | null {
  const frees = FREES.has(req.recipe_id) || (req.recipe_id === 'uninstall_app' && !isMac());
  if (!frees) return null;
  const b = req.params?.bytes;
  return typeof b === 'number' && Number.isFinite(b) ? b : 0;
}

function fileName(id: string): string {
  for (const f of sampleBigFiles()) if (f.id === id) return f.name;
  for (const g of sampleDuplicates()) {
    if (g.id === id) return g.files[0].name;
    for (const f of g.files) if (f.id === id) return f.name;
  }
  return id;
}

function changed(req: FixRequest): string[] {
  const p = req.params ?? {};
  const items = Array.isArray(p.items) ? (p.items as unknown[]).map(String) : [];
  const r = req.recipe_id;
  if (r === 'recycle_files' || r === 'recycle_copies') return items.map((id) => `action.recycle_files.item:${fileName(id)}`);
  if (r === 'close_apps') return items.map((id) => `action.apps_close.item:${id}`);
  if (Array.isArray(p.areas)) return (p.areas as unknown[]).map((a) => `action.disk_clean.area.${String(a)}`);
  if (r === 'block_notifications') return items.map((id) => `action.block_notifications.site:${id.split('|').slice(2).join('|') || id}`);
  if (r === 'update_apps') return items.map((id) => `action.apps_update.item:${id}`);
  if (r === 'uninstall_app') return items.map((id) => `action.apps_uninstall.item:${id}`);
  if (r === 'block_extensions') return items.map((id) => `action.block_extension.item:${id}`);
  if (r === 'sound_device') return [`action.repair.sound_device:${String(p.name ?? p.id ?? '')}`];
  if (FIXED_CHANGE[r] && items.length === 0) return [FIXED_CHANGE[r]];
  const startup = sampleStartup();
  return items.map((id) => `action.startup_disable.item:${startup.find((s) => s.id === id)?.name ?? id}`);
}

export class SampleJournal {
  private entries: HistoryEntry[] = [];
  private nextId = 1;

  apply(fixes: FixRequest[]): FixReply {
    const outcomes: FixOutcome[] = [];
    const created = Math.floor(Date.now() / 1000);
    for (const req of Array.isArray(fixes) ? fixes : []) {
      const canUndo = undoable(req.recipe_id);
      const entry: HistoryEntry = {
        id: this.nextId++,
        created_at: created,
        title_key: `recipe.${req.recipe_id}`,
        status: 'applied',
        can_undo: canUndo,
        reversible: canUndo,
        freed_bytes: freed(req),
      };
      this.entries.unshift(entry);
      outcomes.push({
        finding_id: req.finding_id,
        recipe_id: req.recipe_id,
        entry_id: entry.id,
        ok: true,
        changed: changed(req),
        undoable: canUndo,
        freed_bytes: entry.freed_bytes,
        checked: !UNCHECKED.has(req.recipe_id),
        still_there: false,
        not_done: [],
      });
    }
    return { outcomes, restore_point: true };
  }

  history(): HistoryEntry[] {
    return this.entries.slice(0, 50).map((e) => ({ ...e }));
  }

  undo(id: number): null {
    const e = this.entries.find((x) => x.id === id);
    if (!e) throw `journal entry ${id} not found`;
    if (e.status !== 'applied' || !e.can_undo) throw 'this fix can no longer be undone';
    e.status = 'undone';
    e.can_undo = false;
    return null;
  }
}
