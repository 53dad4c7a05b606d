// What the owner typed into a box and has not sent yet, by box, and each
// assistant conversation's unsent text. It lives outside the screens and is
// kept in local storage: a screen's own state dies when the owner leaves it,
// and the page itself goes at a restart (an update installs with one) or a
// reload; coming back must find the text as it was left. A send that fails
// leaves the text here, so trying again needs no retyping.

import { STORAGE_KEYS, createPersistedStore } from './persist';
import { isObject } from './storage';

export type Drafts = Record<string, string>;

/** The most a typed question takes, on Home and in the assistant. */
export const ASK_MAX = 2_000;

/**
 * The boxes whose text is kept, by key, with the most each field takes. A
 * stored text longer than its box (a damaged record) is cut to it when
 * read: shown whole, every keystroke would write it all again. A box not
 * listed takes as much as a question.
 */
export const BOX_MAX: Readonly<Record<string, number>> = {
  'home.ask': ASK_MAX,
  'family.help.text': 280,
  'family.join.code': 12,
  // The feedback note counts 2,000 characters, and a character takes at most two units.
  'settings.feedback': 4_000,
};
const boxMax = (key: string) => BOX_MAX[key] ?? ASK_MAX;

export interface DraftState {
  /** The boxes of the screens (Home's question, Family's code and help request), by box. */
  texts: Drafts;
  /** The assistant's question box of each conversation, by conversation id. */
  chats: Drafts;
  /**
   * The new conversation (never saved) whose box holds text, which the next
   * start opens on. Every other text in `chats` belongs to a saved
   * conversation, and goes with it.
   */
  blank: string | null;
}

const DEFAULTS: DraftState = { texts: {}, chats: {}, blank: null };

/**
 * A map of texts as stored, each cut to the most its box takes; anything
 * else in it is left out rather than costing the rest.
 */
function textsOf(v: unknown, max: (key: string) => number): Drafts {
  const out: Drafts = {};
  if (!isObject(v)) return out;
  for (const [k, text] of Object.entries(v)) if (typeof text === 'string') out[k] = text.length > max(k) ? text.slice(0, max(k)) : text;
  return out;
}

export const draftsStore = createPersistedStore<DraftState>(STORAGE_KEYS.drafts, DEFAULTS, {
  valid: (field, v) => (field === 'blank' ? v === null || typeof v === 'string' : isObject(v)),
  clean: (s) => ({ texts: textsOf(s.texts, boxMax), chats: textsOf(s.chats, () => ASK_MAX), blank: s.blank }),
});

export const resetDrafts = () => draftsStore.getState().set(DEFAULTS);

/** The unsent texts of conversations that are gone (deleted, cleared, pushed out) go with them. */
export function dropChatDrafts(ids: readonly string[]) {
  const { chats, blank } = draftsStore.getState();
  const gone = ids.filter((id) => id in chats || id === blank);
  if (gone.length === 0) return;
  const next = { ...chats };
  for (const id of gone) delete next[id];
  draftsStore.getState().set({ chats: next, blank: blank !== null && gone.includes(blank) ? null : blank });
}

/** The box's text; undefined while nothing was typed into it since it was last cleared. */
export const readDraft = (key: string): string | undefined => draftsStore.getState().texts[key];

const setTexts = (texts: Drafts) => draftsStore.getState().set({ texts });

/** Keeps the box's text, an empty one too: emptying a box is also what the owner wrote. */
export function setDraft(key: string, text: string | ((typed: string) => string)) {
  const texts = draftsStore.getState().texts;
  const next = typeof text === 'function' ? text(texts[key] ?? '') : text;
  if (texts[key] !== next) setTexts({ ...texts, [key]: next });
}

/**
 * Forgets the box's text once it was sent. Given the text that went out, it
 * forgets only that: what the owner typed while it was on its way stays.
 * True when nothing typed since is left in the box.
 */
export function clearDraft(key: string, sent?: string): boolean {
  const texts = draftsStore.getState().texts;
  if (!(key in texts)) return sent === undefined || sent === '';
  if (sent !== undefined && texts[key] !== sent) return false;
  const next = { ...texts };
  delete next[key];
  setTexts(next);
  return true;
}

/** The text of a box, as a hook. */
export const useDraftText = (key: string): string | undefined => draftsStore((s) => s.texts[key]);

/** The box's text and its setter, for a field that keeps its text across leaving. */
export function useDraft(key: string): [string, (text: string) => void] {
  const text = useDraftText(key) ?? '';
  return [text, (t: string) => setDraft(key, t)];
}
