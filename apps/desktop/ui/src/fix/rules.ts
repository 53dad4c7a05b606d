// The rules behind the fix screens' texts, apart from the screens so each can
// be checked on its own.

import { dayWord } from '../i18n/days';
import type { DuplicateGroup, FixOutcome, HistoryEntry } from './api';

/**
 * An outcome counts as a change only with a journal entry behind it: without
 * one nothing was recorded, so nothing can be shown as done or undone.
 */
export const applied = (o: FixOutcome) => o.ok && o.entry_id !== null;

/** The done screen's title counts every outcome that went through, journal entry or not. */
export function doneTitle(outcomes: readonly FixOutcome[]): { key: string; ok: number; total: number } {
  const ok = outcomes.filter((o) => o.ok).length;
  const total = outcomes.length;
  const key = ok === 0 ? 'done.title_none' : ok === total ? 'done.title_all' : 'done.title_some';
  return { key, ok, total };
}

const MONTH_DAYS = 30;
const YEAR_DAYS = 365;

/**
 * How old a file reads: today and yesterday in words, days under 60 days,
 * whole months under two years, else whole years.
 */
export function ageText(days: number): { key: string; count: number } {
  // A birth time in the future (a clock set wrong) reads as new, not as a negative age.
  const d = Number.isFinite(days) && days > 0 ? Math.floor(days) : 0;
  const word = dayWord(d);
  if (word) return { key: `topic.disk.big.${word}`, count: d };
  if (d < 60) return { key: 'topic.disk.big.days', count: d };
  if (d < 730) return { key: 'topic.disk.big.months', count: Math.floor(d / MONTH_DAYS) };
  return { key: 'topic.disk.big.years', count: Math.floor(d / YEAR_DAYS) };
}

/** The duplicate search's percent, or null while the amount to read is unknown. */
export function searchPercent(done: number, total: number): number | null {
  if (!(total > 0) || !Number.isFinite(done)) return null;
  return Math.max(0, Math.min(99, Math.floor((done / total) * 100)));
}

export type HistoryLook =
  | { kind: 'undone' }
  | { kind: 'applied'; note: string | null; undo: boolean }
  | { kind: 'failed' };

/** How a journal entry shows; `hasKey` says whether a translation exists. */
export function historyLook(e: HistoryEntry, undoFailed: boolean, hasKey: (key: string) => boolean): HistoryLook {
  if (e.status === 'undone') return { kind: 'undone' };
  if (e.status !== 'applied') return { kind: 'failed' };
  let note: string | null;
  if (undoFailed) note = 'done.undo_error';
  else if (e.can_undo) note = null;
  else if (e.reversible) note = 'history.expired';
  else if (hasKey(`${e.title_key}.no_undo`)) note = `${e.title_key}.no_undo`;
  else note = 'history.irreversible';
  return { kind: 'applied', note, undo: e.can_undo };
}

/** The recipe a journal title names, for checking its area again. */
export function recipeOfTitle(titleKey: string): string | null {
  return titleKey.startsWith('recipe.') && titleKey.length > 'recipe.'.length ? titleKey.slice('recipe.'.length) : null;
}

// ---- duplicates ------------------------------------------------------------

type Group = Pick<DuplicateGroup, 'id' | 'bytes' | 'files'>;

/** The copy that stays: the owner's pick while it is one of the group's files, else the first. */
export function stayingFile<G extends Group>(g: G, pick: string | undefined): G['files'][number] {
  return g.files.find((f) => f.id === pick) ?? g.files[0];
}

export function filesToMove(groups: readonly Group[], chosen: ReadonlySet<string>, picks: Readonly<Record<string, string>>): string[] {
  const out: string[] = [];
  for (const g of groups) {
    if (!chosen.has(g.id) || g.files.length < 2) continue;
    const stays = stayingFile(g, picks[g.id]);
    // Files are moved by id: an entry carrying the staying copy's id would
    // move that very copy, so it is never sent.
    for (const f of g.files) if (f.id !== stays.id && !out.includes(f.id)) out.push(f.id);
  }
  return out;
}

export const groupExtraBytes = (g: Group) => g.bytes * Math.max(0, g.files.length - 1);

export function chosenExtraBytes(groups: readonly Group[], chosen: ReadonlySet<string>): number {
  return groups.filter((g) => chosen.has(g.id)).reduce((s, g) => s + groupExtraBytes(g), 0);
}

/** `set` with `id` put in or taken out. */
export function toggled(set: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> {
  const next = new Set(set);
  if (on) next.add(id);
  else next.delete(id);
  return next;
}
