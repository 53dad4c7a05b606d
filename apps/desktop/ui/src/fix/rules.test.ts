import { describe, expect, it } from 'vitest';
import type { FixOutcome, HistoryEntry } from './api';
import { ageText, doneTitle, filesToMove, historyLook, recipeOfTitle, searchPercent } from './rules';

const outcome = (ok: boolean, entry_id: number | null = ok ? 1 : null): FixOutcome => ({
  finding_id: 'f', recipe_id: 'r', entry_id, ok, changed: [], undoable: false, freed_bytes: null, checked: true, still_there: false, not_done: [],
});

describe('done title', () => {
  it.each([
    [[outcome(true), outcome(true)], 'done.title_all', 2],
    [[outcome(true), outcome(false)], 'done.title_some', 1],
    [[outcome(false)], 'done.title_none', 0],
    // The title counts what went through, whether or not the journal holds an entry for it.
    [[outcome(true, null)], 'done.title_all', 1],
    [[outcome(true), outcome(true, null)], 'done.title_all', 2],
    [[outcome(true), outcome(true, null), outcome(false)], 'done.title_some', 2],
    [[], 'done.title_none', 0],
  ])('%#', (outcomes, key, ok) => {
    expect(doneTitle(outcomes)).toEqual({ key, ok, total: outcomes.length });
  });
});

describe('file age', () => {
  it.each([
    [0, 'today', 0],
    [0.9, 'today', 0],
    [1, 'yesterday', 1],
    [1.9, 'yesterday', 1],
    [2, 'days', 2],
    [59, 'days', 59],
    [60, 'months', 2],
    [729, 'months', 24],
    [730, 'years', 2],
    [59.9, 'days', 59],
    [-3, 'today', 0],
    [Number.NaN, 'today', 0],
  ])('%s days', (days, unit, count) => {
    expect(ageText(days)).toEqual({ key: `topic.disk.big.${unit}`, count });
  });
});

describe('search percent', () => {
  it.each([
    [50, 100, 50],
    [100, 100, 99],
    [130, 100, 99],
    [1, 3, 33],
    [0, 0, null],
    [5, 0, null],
    [Number.NaN, 100, null],
  ])('%s of %s', (done, total, percent) => {
    expect(searchPercent(done, total)).toBe(percent);
  });
});

describe('history entry', () => {
  const entry = (e: Partial<HistoryEntry>): HistoryEntry => ({
    id: 1, created_at: 0, title_key: 'recipe.flush_dns', status: 'applied', can_undo: false, reversible: false, freed_bytes: null, ...e,
  });
  const exists = (k: string) => k === 'recipe.flush_dns.no_undo';
  it.each([
    [{ status: 'undone' as const }, false, { kind: 'undone' }],
    [{ status: 'applying' as const, can_undo: true }, false, { kind: 'failed' }],
    [{ status: 'failed' as const }, false, { kind: 'failed' }],
    [{ can_undo: true, reversible: true }, false, { kind: 'applied', note: null, undo: true }],
    [{ can_undo: true, reversible: true }, true, { kind: 'applied', note: 'done.undo_error', undo: true }],
    [{ reversible: true }, false, { kind: 'applied', note: 'history.expired', undo: false }],
    [{}, false, { kind: 'applied', note: 'recipe.flush_dns.no_undo', undo: false }],
    [{ title_key: 'recipe.free_disk_space' }, false, { kind: 'applied', note: 'history.irreversible', undo: false }],
  ])('%j, undo failed %s', (e, failed, look) => {
    expect(historyLook(entry(e), failed, exists)).toEqual(look);
  });

  it.each([
    ['recipe.recycle_files', 'recycle_files'],
    ['recipe.', null],
    ['other.thing', null],
  ])('%s names recipe %s', (key, recipe) => {
    expect(recipeOfTitle(key)).toBe(recipe);
  });
});

describe('copies to move', () => {
  const file = (id: string) => ({ id, name: id, folder: 'documents', bytes: 10, days_old: 1, installer: false });
  const groups = [
    { id: 'g1', bytes: 10, files: [file('a1'), file('a2'), file('a3')] },
    { id: 'g2', bytes: 10, files: [file('b1'), file('b2')] },
    { id: 'g3', bytes: 10, files: [file('c1')] },
  ];
  it.each([
    [['g1'], {}, ['a2', 'a3']],
    [['g1'], { g1: 'a2' }, ['a1', 'a3']],
    // A pick that is no longer in its group leaves the first copy in place.
    [['g1', 'g2'], { g1: 'gone', g2: 'b2' }, ['a2', 'a3', 'b1']],
    [['g2'], { g1: 'a2' }, ['b2']],
    [['g3'], {}, []],
    [[], {}, []],
  ])('chosen %j with picks %j', (chosen, picks, items) => {
    expect(filesToMove(groups, new Set(chosen), picks)).toEqual(items);
  });

  it('never sends the id of the copy that stays, nor an id twice', () => {
    const odd = [{ id: 'g', bytes: 1, files: [file('x'), file('x'), file('y'), file('y')] }];
    expect(filesToMove(odd, new Set(['g']), {})).toEqual(['y']);
  });
});
