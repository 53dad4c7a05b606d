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
import { ASK_MAX } from '../ui/AskForm';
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
  /**
   * Questions asked from another screen while an answer was awaited, each
   * already shown in a conversation of its own, sent in turn once nothing is
   * on its way.
   */
  queued: { id: string; out: Outgoing }[];
  /** A message the service would not take, sent again once it answers. */
  held: { id: string; out: Outgoing } | null;
  /** What the owner typed in each conversation's question box and has not sent. */
  boxes: Record<string, string>;
  unreachable: boolean;
  remaining: number | null;
}

function fresh(): ChatSession {
  const id = newChatId();
  return { current: id, convs: { [id]: [] }, pending: null, queued: [], held: null, boxes: {}, unreachable: false, remaining: null };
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
  const boxes = { ...s.boxes };
  for (const id of ids) {
    delete convs[id];
    delete boxes[id];
  }
  const patch: Partial<ChatSession> = { convs, boxes, queued: s.queued.filter((q) => !ids.includes(q.id)) };
  if (s.held && ids.includes(s.held.id)) patch.held = null;
  if (ids.includes(s.current)) {
    patch.current = newChatId();
    convs[patch.current] = [];
  }
  chatSession.setState(patch);
  if (s.pending && ids.includes(s.pending.id)) s.pending.abort();
  else sendQueued();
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
 * Sends a message in a conversation (by default the one on screen), after
 * `history` (by default everything in it). Nothing is sent while another
 * request is on its way.
 */
export async function sendMessage(out: Outgoing, history?: ChatMessage[], conv?: string): Promise<void> {
  if (chatSession.getState().pending) return;
  const id = conv ?? chatSession.getState().current;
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
    sendQueued();
  }
}

/**
 * The next waiting question goes once nothing else is on its way; a message
 * held back for an unreachable service goes first, when it can be sent again.
 */
function sendQueued() {
  const s = chatSession.getState();
  if (s.pending || s.held || s.queued.length === 0) return;
  const [next, ...rest] = s.queued;
  chatSession.setState({ queued: rest });
  const msgs = s.convs[next.id];
  if (!msgs) {
    sendQueued();
    return;
  }
  // The question is on screen already; it is sent over what came before it.
  let at = msgs.length - 1;
  while (at >= 0 && msgs[at].from !== 'user') at--;
  void sendMessage(next.out, at >= 0 ? msgs.slice(0, at) : msgs, next.id);
}

/**
 * A question handed over by another screen starts a conversation of its
 * own. While another answer is awaited it is shown there at once and sent
 * after that answer, so leaving the assistant meanwhile loses nothing.
 */
export function askDraft(text: string): Promise<void> {
  const before = chatSession.getState();
  if ((before.convs[before.current] ?? []).length > 0 || before.held?.id === before.current) show(newChatId(), []);
  const s = chatSession.getState();
  if (!s.pending && !s.held) return sendMessage({ text });
  const id = s.current;
  write(id, [...(s.convs[id] ?? []), { from: 'user', text }]);
  chatSession.setState((now) => ({ queued: [...now.queued, { id, out: { text } }] }));
  return Promise.resolve();
}

/** The question box of the conversation on screen: what is typed stays with it until it is sent. */
export function setBox(text: string | ((typed: string) => string)) {
  chatSession.setState((s) => {
    const typed = s.boxes[s.current] ?? '';
    const next = (typeof text === 'function' ? text(typed) : text).slice(0, ASK_MAX);
    const boxes = { ...s.boxes };
    if (next === '') delete boxes[s.current];
    else boxes[s.current] = next;
    return { boxes };
  });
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
  const patch: Partial<ChatSession> = { current: id, convs };
  // An empty conversation left behind holds nothing, unless a request or a
  // held message belongs to it. It is listed nowhere, so its box goes with it.
  if (left !== id && convs[left]?.length === 0 && s.pending?.id !== left && s.held?.id !== left) {
    delete convs[left];
    if (left in s.boxes) {
      patch.boxes = { ...s.boxes };
      delete patch.boxes[left];
    }
  }
  chatSession.setState(patch);
}

/**
 * A saved conversation that ends with the owner's question lost its answer:
 * the page closed or reloaded while it was on its way, since this run holds
 * every conversation whose request it sends. It says so, and the question
 * can be sent again.
 */
export function withLostAnswer(msgs: ChatMessage[]): ChatMessage[] {
  const last = msgs[msgs.length - 1];
  if (last?.from !== 'user' || last.local) return msgs;
  return [...msgs, { from: 'notice', kind: 'timeout', retry: last.text }];
}

/** Shows a conversation: as this run holds it, else as it was saved. */
export function openChat(id: string) {
  const s = chatSession.getState();
  const saved = chatsStore.getState().chats.find((c) => c.id === id)?.msgs;
  const msgs = s.convs[id] ?? (saved && withLostAnswer(saved));
  if (msgs) show(id, msgs);
}

/** A new, empty conversation; false when the one on screen is empty already. */
export function startNewChat(): boolean {
  const { current, convs } = chatSession.getState();
  if ((convs[current] ?? []).length === 0) return false;
  show(newChatId(), []);
  return true;
}
