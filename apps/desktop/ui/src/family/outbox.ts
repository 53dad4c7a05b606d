// What the owner sent from the family screen and is still on its way, with
// how it went. It outlives the screen: the owner may leave Family while an
// answer or a suggestion is being sent and come back before it arrives, and
// the screen must then show it on its way rather than offer to send it again.

import { create } from 'zustand';

export interface FamilyOutbox {
  /** What is on its way: a computer's pane ("I'll call", "Sorted", a suggestion), or the ask pane. */
  busy: string[];
  /** Where the last send failed. */
  failed: string[];
  /** Suggestions that went out, as computer id and finding id. */
  suggested: string[];
  /** The ask pane's last answer, until the owner has seen it. */
  asked: 'ok' | 'limit' | 'failed' | null;
}

const empty = (): FamilyOutbox => ({ busy: [], failed: [], suggested: [], asked: null });

export const familyOutbox = create<FamilyOutbox>(() => empty());

export const resetFamilyOutbox = () => familyOutbox.setState(empty(), true);

export const suggestedKey = (computer: string, finding: string) => `${computer}\n${finding}`;

const without = (list: string[], key: string) => list.filter((k) => k !== key);

/**
 * Runs `job` unless something sent under `key` is still on its way; true
 * when it ran and succeeded. A failure is kept under the key until the next
 * send from there.
 */
export async function sendOnce(key: string, job: () => Promise<boolean>): Promise<boolean> {
  if (familyOutbox.getState().busy.includes(key)) return false;
  familyOutbox.setState((s) => ({ busy: [...s.busy, key], failed: without(s.failed, key) }));
  let ok = false;
  try {
    ok = await job();
  } catch {
    ok = false;
  } finally {
    familyOutbox.setState((s) => ({ busy: without(s.busy, key), failed: ok ? s.failed : [...without(s.failed, key), key] }));
  }
  return ok;
}

export function markSuggested(computer: string, finding: string) {
  const key = suggestedKey(computer, finding);
  familyOutbox.setState((s) => (s.suggested.includes(key) ? s : { suggested: [...s.suggested, key] }));
}

export const ASK_KEY = 'ask';

/** Sends a help request unless one is on its way; null when one was. */
export async function askOnce(job: () => Promise<'ok' | 'limit' | 'failed'>): Promise<'ok' | 'limit' | 'failed' | null> {
  if (familyOutbox.getState().busy.includes(ASK_KEY)) return null;
  familyOutbox.setState((s) => ({ busy: [...s.busy, ASK_KEY], asked: null }));
  let r: 'ok' | 'limit' | 'failed' = 'failed';
  try {
    r = await job();
  } catch {
    r = 'failed';
  } finally {
    familyOutbox.setState((s) => ({ busy: without(s.busy, ASK_KEY), asked: r }));
  }
  return r;
}
