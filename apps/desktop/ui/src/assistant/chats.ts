// Conversations stay on this computer only. Fix proposals are not kept: a
// proposal was previewed against the computer as it was then, so an old one
// must not be applied later. A notice is kept only while it ends its
// conversation, so a reload still says what became of the last question
// (refused and waiting for Try again, the monthly limit, offline...).

import { isMac } from '../platform';
import { dropChatDrafts } from '../store/drafts';
import { STORAGE_KEYS, createPersistedStore } from '../store/persist';
import { isObject, textsIn } from '../store/storage';
import { recommendedSoftware, systemPages } from './catalog';
import { CONFIDENCES, NEXT_CHECKS, NOTICE_KINDS, type ChatMessage, type ChatReply, type Confidence, type NextCheck, type NoticeKind } from './types';

export const CHATS_MAX = 30;
const TITLE_MAX = 60;

export interface SavedChat {
  id: string;
  archived?: boolean;
  title: string;
  at: number;
  msgs: ChatMessage[];
}

export function newChatId(now = Date.now()): string {
  let tail = '';
  for (let i = 0; i < 4; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return `c${now.toString(36)}${tail}`;
}

export function chatTitle(msgs: readonly ChatMessage[]): string {
  const first = msgs.find((m) => m.from === 'user');
  const text = first && first.from === 'user' ? first.text.replace(/\s+/g, ' ').trim() : '';
  return text.length > TITLE_MAX ? `${text.slice(0, TITLE_MAX - 1)}…` : text;
}


/** A stored reply as the screen can show it: parts it cannot show are left out. */
function readReply(r: unknown): ChatReply | null {
  if (!isObject(r) || typeof r.text !== 'string') return null;
  const mac = isMac();
  const known = (v: unknown, ids: string[]) => textsIn(v).filter((id) => ids.includes(id));
  return {
    text: r.text,
    diagnosis: (Array.isArray(r.diagnosis) ? r.diagnosis : [])
      .filter((d): d is Record<string, unknown> => isObject(d) && typeof d.cause === 'string' && CONFIDENCES.includes(d.confidence as Confidence))
      .map((d) => ({ cause: d.cause as string, confidence: d.confidence as Confidence, evidence: textsIn(d.evidence) })),
    nextCheck: NEXT_CHECKS.includes(r.nextCheck as NextCheck) ? (r.nextCheck as NextCheck) : null,
    fixes: [],
    steps: (Array.isArray(r.steps) ? r.steps : [])
      .filter(isObject)
      .map((x) => ({ title: typeof x.title === 'string' ? x.title : '', body: typeof x.body === 'string' ? x.body : '' })),
    quickReplies: textsIn(r.quickReplies),
    pages: known(r.pages, systemPages(mac).map((p) => p.id)),
    software: known(r.software, recommendedSoftware(mac).map((p) => p.id)),
    needsMoreInfo: r.needsMoreInfo === true,
    remaining: typeof r.remaining === 'number' && Number.isFinite(r.remaining) ? r.remaining : null,
  };
}

function readMessage(m: unknown): ChatMessage | null {
  if (!isObject(m)) return null;
  if (m.from === 'user' && typeof m.text === 'string')
    return { from: 'user', text: m.text, ...(m.image === true ? { image: true } : {}), ...(m.local === true ? { local: true } : {}) };
  if (m.from === 'local' && typeof m.text === 'string') return { from: 'local', text: m.text };
  if (m.from === 'assistant') {
    const reply = readReply(m.reply);
    return reply && { from: 'assistant', reply };
  }
  if (m.from === 'notice' && NOTICE_KINDS.includes(m.kind as NoticeKind) && typeof m.retry === 'string')
    return { from: 'notice', kind: m.kind as NoticeKind, retry: m.retry, ...(m.followup === 'not_helped' ? { followup: 'not_helped' as const } : {}) };
  return null;
}

/** A conversation's messages as kept: only a notice that ends it stays. */
const keptMessages = (msgs: readonly ChatMessage[]) => msgs.filter((m, i) => m.from !== 'notice' || i === msgs.length - 1);

/**
 * The stored list, entry by entry: a damaged entry or message is left out
 * rather than costing the others, and lists written before notices were
 * kept read as they always did.
 */
export function readChats(v: unknown): SavedChat[] {
  const out: SavedChat[] = [];
  for (const c of Array.isArray(v) ? v : []) {
    if (!isObject(c) || typeof c.id !== 'string' || typeof c.title !== 'string' || typeof c.at !== 'number' || !Array.isArray(c.msgs)) continue;
    const msgs = keptMessages(c.msgs.map(readMessage).filter((m): m is ChatMessage => m !== null));
    if (!msgs.some((m) => m.from === 'user') || out.some((o) => o.id === c.id)) continue;
    out.push({ id: c.id, title: c.title, at: c.at, msgs, ...(c.archived === true ? { archived: true } : {}) });
  }
  return out.slice(0, CHATS_MAX);
}

export const chatsStore = createPersistedStore<{ chats: SavedChat[] }>(
  STORAGE_KEYS.chats,
  { chats: [] },
  { version: 1, valid: (_f, v) => Array.isArray(v), clean: (s) => ({ chats: readChats(s.chats) }) },
);

// A conversation that leaves the list (deleted, cleared in the settings, or
// the oldest pushed out by a new one) takes its unsent text along, wherever
// the owner left it: text kept for a conversation that is gone would come
// back at the next start as a new conversation under the old one's id.
chatsStore.subscribe((state, prev) => {
  if (state.chats === prev.chats) return;
  const kept = new Set(state.chats.map((c) => c.id));
  const gone = prev.chats.filter((c) => !kept.has(c.id)).map((c) => c.id);
  if (gone.length > 0) dropChatDrafts(gone);
});

/** The question a conversation holds back for Try again: the service would not take it. */
export function heldQuestion(msgs: readonly ChatMessage[]): (ChatMessage & { from: 'notice' }) | null {
  const last = msgs[msgs.length - 1];
  return last?.from === 'notice' && last.kind === 'unreachable' ? last : null;
}

/**
 * Writes a conversation as it now stands. `create` false is for an answer
 * that arrives later: it may only add to an entry that still exists, since a
 * missing one was deleted by the owner meanwhile. Returns whether it is kept.
 */
export function saveChat(id: string, messages: readonly ChatMessage[], now = Date.now(), { create = true } = {}): boolean {
  const msgs: ChatMessage[] = keptMessages(messages).map((m) => (m.from === 'assistant' ? { ...m, reply: { ...m.reply, fixes: [] } } : m));
  const { chats, set } = chatsStore.getState();
  const old = chats.find((c) => c.id === id);
  if (!msgs.some((m) => m.from === 'user')) {
    // A message taken back may leave nothing the owner asked: the entry made for it goes too.
    if (old) set({ chats: chats.filter((c) => c.id !== id) });
    return false;
  }
  if (!old && !create) return false;
  const entry: SavedChat = { id, title: chatTitle(msgs), at: now, msgs };
  if (old?.archived) entry.archived = true;
  set({ chats: [entry, ...chats.filter((c) => c.id !== id)].slice(0, CHATS_MAX) });
  return true;
}

export function removeChat(id: string) {
  const { chats, set } = chatsStore.getState();
  set({ chats: chats.filter((c) => c.id !== id) });
}

export function archiveChat(id: string, flag: boolean) {
  const { chats, set } = chatsStore.getState();
  set({
    chats: chats.map((c) => {
      if (c.id !== id) return c;
      const { archived: _old, ...rest } = c;
      void _old;
      return flag ? { ...rest, archived: true } : rest;
    }),
  });
}

export const clearChats = () => chatsStore.getState().set({ chats: [] });
