// The assistant's conversations as this run of the page holds them, and the
// one chat request that may be on its way. They live here rather than in the
// screen because an answer often comes after the owner has moved on: it must
// land in its own conversation as that conversation stands when it comes, and
// nowhere at all when the owner deleted the conversation meanwhile.

import { create } from 'zustand';
import { runScan } from '../checks/run';
import { currentLanguage } from '../i18n';
import { playSound } from '../sound';
import { navStore } from '../store/nav';
import { assistantApi } from './api';
import { chatsStore, newChatId, saveChat } from './chats';
import { TIMED_OUT, chatDeadline, fetchRemaining, sendChat, within } from './client';
import type { ChatImage, ChatMessage } from './types';

export interface Outgoing {
  text: string;
  image?: ChatImage | null;
  followup?: 'not_helped' | null;
}

export interface ChatSession {
  /** The conversation the assistant screen shows. */
  current: string;
  /** Conversations of this run, with the notices and fix proposals storage leaves out. */
  convs: Record<string, ChatMessage[]>;
  /** The chat request on its way: only one at a time, whichever conversation is shown. */
  pending: { id: string; abort: () => void } | null;
  /** A message the service would not take, sent again once it answers. */
  held: { id: string; out: Outgoing } | null;
  unreachable: boolean;
  remaining: number | null;
}

function fresh(): ChatSession {
  const id = newChatId();
  return { current: id, convs: { [id]: [] }, pending: null, held: null, unreachable: false, remaining: null };
}

export const chatSession = create<ChatSession>()(() => fresh());

/** Back to a page that has just started; a request on its way is abandoned. */
export function resetChatSession() {
  chatSession.getState().pending?.abort();
  chatSession.setState(fresh(), true);
}

// What a notice would send again: its picture and follow-up are not part of the saved notice.
const attempts = new WeakMap<ChatMessage, Outgoing>();

const asked = (msgs: readonly ChatMessage[]) => msgs.some((m) => m.from === 'user');
const stored = (id: string) => chatsStore.getState().chats.some((c) => c.id === id);

// A conversation stops here when its saved entry goes (deleted, cleared in the
// settings): its request is abandoned and nothing can save it again.
chatsStore.subscribe((state) => {
  const kept = new Set(state.chats.map((c) => c.id));
  const { convs } = chatSession.getState();
  const gone = Object.keys(convs).filter((id) => !kept.has(id) && asked(convs[id]));
  if (gone.length > 0) forget(gone);
});

function forget(ids: string[]) {
  const s = chatSession.getState();
  const convs = { ...s.convs };
  for (const id of ids) delete convs[id];
  const patch: Partial<ChatSession> = { convs };
  if (s.held && ids.includes(s.held.id)) patch.held = null;
  if (ids.includes(s.current)) {
    patch.current = newChatId();
    convs[patch.current] = [];
  }
  chatSession.setState(patch);
  if (s.pending && ids.includes(s.pending.id)) s.pending.abort();
}

/**
 * Puts a conversation's new list in place and saves it. With `create` false
 * (an answer that arrived later) a conversation no longer stored is dropped.
 */
function write(id: string, msgs: ChatMessage[], create = true): boolean {
  if (!create && asked(msgs) && !stored(id)) {
    if (chatSession.getState().convs[id]) forget([id]);
    return false;
  }
  chatSession.setState((s) => ({ convs: { ...s.convs, [id]: msgs } }));
  saveChat(id, msgs, Date.now(), { create });
  return true;
}

type ScanLike = Parameters<typeof sendChat>[0]['report'];

async function heldReport(): Promise<ScanLike> {
  const held = navStore.getState().report as ScanLike;
  if (held) return held;
  try {
    const report = await runScan(() => {});
    navStore.setState({ report });
    return report;
  } catch {
    return null;
  }
}

/**
 * Sends a message in the conversation on screen, after `history` (by default
 * everything in it). Nothing is sent while another request is on its way.
 */
export async function sendMessage(out: Outgoing, history?: ChatMessage[]): Promise<void> {
  if (chatSession.getState().pending) return;
  const id = chatSession.getState().current;
  // The owner waits for the whole send, key and check included, so the
  // time limit starts now; past it the answer is a time-out notice.
  const deadline = chatDeadline();
  const mine = { id, abort: deadline.abort };
  chatSession.setState({ pending: mine });
  const api = assistantApi();
  try {
    if (api.origin() && !api.installKey()) {
      const k = await within(api.ensureInstallKey().catch(() => 'error' as const), deadline.signal);
      if (k !== TIMED_OUT && k !== 'ok' && k !== 'offline') {
        chatSession.setState({ held: { id, out }, unreachable: true });
        return;
      }
    }
    const before = chatSession.getState().convs[id];
    if (!before) return;
    const prior = history ?? before;
    const question: ChatMessage = { from: 'user', text: out.text, ...(out.image ? { image: true } : {}) };
    write(id, [...prior, question]);
    const report = await within(heldReport(), deadline.signal);
    const result = await sendChat(
      {
        locale: currentLanguage(),
        message: out.text,
        history: prior,
        report: report === TIMED_OUT ? null : report,
        followup: out.followup ?? null,
        image: out.image ?? null,
      },
      { signal: deadline.signal },
    );
    // The conversation as it stands now: the owner may have left it, added
    // to it or deleted it while the answer was on its way.
    const now = chatSession.getState().convs[id];
    if (!now) return;
    const sound = (name: 'message' | 'error') => navStore.getState().screen === 'assistant' && playSound(name);
    if (result.kind === 'unauthorized') {
      if (!write(id, now.filter((m) => m !== question), false)) return;
      chatSession.setState({ held: { id, out }, unreachable: true });
      sound('error');
      return;
    }
    if (result.kind === 'reply') {
      if (!write(id, [...now, { from: 'assistant', reply: result.reply }], false)) return;
      if (result.reply.remaining !== null) chatSession.setState({ remaining: result.reply.remaining });
      sound('message');
    } else {
      const notice: ChatMessage = { from: 'notice', kind: result.kind, retry: out.text };
      attempts.set(notice, out);
      if (!write(id, [...now, notice], false)) return;
      if (result.kind === 'limit') chatSession.setState({ remaining: 0 });
      sound('error');
    }
  } finally {
    deadline.done();
    if (chatSession.getState().pending === mine) chatSession.setState({ pending: null });
  }
}

/** The service's key and the messages left; false when it cannot be reached. */
export async function connectAssistant(): Promise<boolean> {
  const k = await assistantApi()
    .ensureInstallKey()
    .catch(() => 'error' as const);
  if (k === 'limit' || k === 'error') {
    chatSession.setState({ unreachable: true });
    return false;
  }
  const r = await fetchRemaining();
  if (r === 'unauthorized') {
    chatSession.setState({ unreachable: true });
    return false;
  }
  if (typeof r === 'number') chatSession.setState({ remaining: r });
  return true;
}

/** The screen opens: a message still held back keeps the way to send it again. */
export function openAssistant() {
  chatSession.setState((s) => ({ unreachable: s.held !== null }));
  void connectAssistant();
}

export async function retryConnection() {
  chatSession.setState({ unreachable: false });
  // The held message waits until the service answers again, and until no other request is on its way.
  if (!(await connectAssistant())) return;
  const { held, pending, convs } = chatSession.getState();
  if (!held || pending) return;
  chatSession.setState({ held: null });
  if (convs[held.id]) openChat(held.id);
  await sendMessage(held.out);
}

/** Sends a failed message again, over the conversation as it was before that attempt. */
export function retryNotice(index: number) {
  const { current, convs } = chatSession.getState();
  const msgs = convs[current] ?? [];
  const m = msgs[index];
  if (!m || m.from !== 'notice') return;
  const start = index > 0 && msgs[index - 1].from === 'user' ? index - 1 : index;
  void sendMessage(attempts.get(m) ?? { text: m.retry }, msgs.slice(0, start));
}

/** A message and its answer shown in the conversation on screen, never sent. */
export function addLocal(userText: string, answer: string) {
  const { current, convs } = chatSession.getState();
  write(current, [...(convs[current] ?? []), { from: 'user', text: userText, local: true }, { from: 'local', text: answer }]);
}

function show(id: string, msgs: ChatMessage[]) {
  const s = chatSession.getState();
  const convs = { ...s.convs, [id]: msgs };
  const left = s.current;
  // An empty conversation left behind holds nothing, unless a request or a held message belongs to it.
  if (left !== id && convs[left]?.length === 0 && s.pending?.id !== left && s.held?.id !== left) delete convs[left];
  chatSession.setState({ current: id, convs });
}

/** Shows a conversation: as this run holds it, else as it was saved. */
export function openChat(id: string) {
  const s = chatSession.getState();
  const msgs = s.convs[id] ?? chatsStore.getState().chats.find((c) => c.id === id)?.msgs;
  if (msgs) show(id, msgs);
}

/** A new, empty conversation; false when the one on screen is empty already. */
export function startNewChat(): boolean {
  const { current, convs } = chatSession.getState();
  if ((convs[current] ?? []).length === 0) return false;
  show(newChatId(), []);
  return true;
}
