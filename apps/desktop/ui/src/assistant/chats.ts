// Conversations stay on this computer only. Fix proposals are not kept: a
// proposal was previewed against the computer as it was then, so an old one
// must not be applied later.

import { STORAGE_KEYS, createPersistedStore } from '../store/persist';
import type { ChatMessage } from './types';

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

const isChat = (v: unknown): v is SavedChat => {
  if (typeof v !== 'object' || v === null) return false;
  const c = v as Record<string, unknown>;
  return typeof c.id === 'string' && typeof c.title === 'string' && typeof c.at === 'number' && Array.isArray(c.msgs);
};

export const chatsStore = createPersistedStore<{ chats: SavedChat[] }>(
  STORAGE_KEYS.chats,
  { chats: [] },
  { version: 1, valid: (_f, v) => Array.isArray(v) && v.every(isChat) },
);

/**
 * Writes a conversation as it now stands. `create` false is for an answer
 * that arrives later: it may only add to an entry that still exists, since a
 * missing one was deleted by the owner meanwhile. Returns whether it is kept.
 */
export function saveChat(id: string, messages: readonly ChatMessage[], now = Date.now(), { create = true } = {}): boolean {
  const msgs: ChatMessage[] = messages
    .filter((m) => m.from !== 'notice')
    .map((m) => (m.from === 'assistant' ? { ...m, reply: { ...m.reply, fixes: [] } } : m));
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
