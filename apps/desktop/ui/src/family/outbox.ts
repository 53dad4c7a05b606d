// What the owner sent from the family screen and is still on its way, with
// how it went. It outlives the screen: the owner may leave Family while an
// answer, a suggestion, a join, a code or a leave is being sent and come back
// before it arrives, and the screen must then show it on its way rather than
// offer to send it again, and show how it went once it is back.

import { create } from 'zustand';
import { announce } from '../ui/question';
import type { InviteResult, JoinResult } from './family';

/** How a help request went. */
type Outcome = 'ok' | 'limit' | 'failed';

/** The answers a card shows until the owner has seen them, by what was sent. */
export interface Answers {
  ask: Outcome;
  join: JoinResult;
  invite: InviteResult;
  leave: boolean;
}

export interface FamilyOutbox {
  /** What is on its way: a computer's pane ("I'll call", "Sorted", a suggestion), or a key of `Answers`. */
  busy: string[];
  /** Where the last send failed, with the text that says what failed. */
  failed: Record<string, string>;
  /** Suggestions that went out, as computer id and finding id. */
  suggested: string[];
  /** The last answer of each card, until the owner has seen it. */
  answers: Partial<Answers>;
}

const empty = (): FamilyOutbox => ({ busy: [], failed: {}, suggested: [], answers: {} });

export const familyOutbox = create<FamilyOutbox>(() => empty());

export const resetFamilyOutbox = () => familyOutbox.setState(empty(), true);

export const suggestedKey = (computer: string, finding: string) => `${computer}\n${finding}`;

const without = (list: string[], key: string) => list.filter((k) => k !== key);

function withoutKey<T>(map: Partial<Record<string, T>>, key: string): Partial<Record<string, T>> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

/**
 * Runs `job` under `key` unless something sent under it is still on its
 * way (then null). `start` and `end` say what the outbox shows when it sets
 * off and once it is back; a job that throws counts as `failure`.
 */
async function runOnce<T>(
  key: string,
  job: () => Promise<T>,
  failure: T,
  start: (s: FamilyOutbox) => Partial<FamilyOutbox>,
  end: (r: T, s: FamilyOutbox) => Partial<FamilyOutbox>,
): Promise<T | null> {
  if (familyOutbox.getState().busy.includes(key)) return null;
  familyOutbox.setState((s) => ({ ...start(s), busy: [...s.busy, key] }));
  let r = failure;
  try {
    r = await job();
  } catch {
    r = failure;
  } finally {
    familyOutbox.setState((s) => ({ ...end(r, s), busy: without(s.busy, key) }));
  }
  return r;
}

/**
 * Runs `job` unless something sent under `key` is still on its way; true
 * when it ran and succeeded. A failure is kept under the key, as the text
 * `failedText` that says what failed, until the next send from there.
 */
export async function sendOnce(key: string, job: () => Promise<boolean>, failedText: string): Promise<boolean> {
  const ok = await runOnce(
    key,
    job,
    false,
    (s) => ({ failed: withoutKey(s.failed, key) as Record<string, string> }),
    (done, s) => ({ failed: done ? s.failed : { ...s.failed, [key]: failedText } }),
  );
  return ok ?? false;
}

export function markSuggested(computer: string, finding: string) {
  const key = suggestedKey(computer, finding);
  familyOutbox.setState((s) => (s.suggested.includes(key) ? s : { suggested: [...s.suggested, key] }));
}

export const ASK_KEY = 'ask';

/**
 * Sends what a card sends unless the same is on its way (then null), and
 * keeps its answer for the card to show, also when the owner has left and
 * comes back after it arrived.
 */
export function sendForAnswer<K extends keyof Answers>(key: K, job: () => Promise<Answers[K]>, failure: Answers[K]): Promise<Answers[K] | null> {
  return runOnce<Answers[K]>(
    key,
    job,
    failure,
    (s) => ({ answers: withoutKey(s.answers, key), failed: withoutKey(s.failed, key) as Record<string, string> }),
    (r, s) => ({ answers: { ...s.answers, [key]: r } }),
  );
}

/** The card has shown its answer and goes: the answer is not shown again. */
export function answerSeen(key: keyof Answers) {
  if (familyOutbox.getState().busy.includes(key)) return;
  familyOutbox.setState((s) => ({ answers: withoutKey(s.answers, key) }));
}

/** Sends a help request unless one is on its way; null when one was. */
export const askOnce = (job: () => Promise<Outcome>) => sendForAnswer('ask', job, 'failed');

/**
 * A join or a leave that went through redraws the whole family screen: the
 * card whose button was pressed goes with the family it belonged to. What
 * it says waits here for the screen, which puts focus where the owner goes
 * on from once it is drawn anew, then says it. With no family screen open
 * it is said at once.
 */
export const familySettled = create<{ said: string | null }>(() => ({ said: null }));
let screensOpen = 0;

export function settled(said: string) {
  if (screensOpen > 0) familySettled.setState({ said });
  else announce(said);
}

/** The family screen is open until the returned function is called. */
export function familyScreenOpen(): () => void {
  screensOpen++;
  return () => {
    screensOpen--;
  };
}

