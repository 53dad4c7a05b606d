// The assistant's conversations as this run of the page holds them, and the
// one chat request that may be on its way. They live here rather than in the
// screen because an answer often comes after the owner has moved on: it must
// land in its own conversation as that conversation stands when it comes, and
// nowhere at all when the owner deleted the conversation meanwhile. A fix
// "Do it" started lives here for the same reason: it outlives the screen.

import { create } from 'zustand';
import type { FixReply } from '../bridge/commands';
import { runScan } from '../checks/run';
import { applyFixes } from '../fix';
import { currentLanguage, t } from '../i18n';
import { playSound } from '../sound';
import { ASK_MAX, draftsStore } from '../store/drafts';
import { navStore } from '../store/nav';
import { announce } from '../ui/question';
import { assistantApi } from './api';
import { chatTitle, chatsStore, heldQuestion, newChatId, saveChat } from './chats';
import { TIMED_OUT, chatDeadline, fetchRemaining, sendChat, within } from './client';
import type { ChatFix, ChatImage, ChatMessage, NoticeKind } from './types';

export interface Outgoing {
  text: string;
  image?: ChatImage | null;
  followup?: 'not_helped' | null;
}

export interface ChatSession {
  /** The conversation the assistant screen shows. */
  current: string;
  /** Conversations of this run, with the fix proposals storage leaves out. */
  convs: Record<string, ChatMessage[]>;
  /** The chat request on its way: only one at a time, whichever conversation is shown. */
  pending: { id: string; abort: () => void } | null;
  /**
   * Questions asked from another screen while an answer was awaited, or sent
   * again after the service refused them, each already shown in its own
   * conversation, sent in turn once nothing is on its way.
   */
  queued: { id: string; out: Outgoing }[];
  /** What the owner typed in each conversation's question box and has not sent. */
  boxes: Record<string, string>;
  /** An empty conversation left with typed text in its box: "New conversation" goes back to it. */
  blank: string | null;
  /** The last look at the service (its key, the messages left) failed. */
  down: boolean;
  remaining: number | null;
  /** The fix "Do it" is applying; every fix card waits for it, on whichever screen. */
  fixing: ChatFix | null;
  /** A fix that ended while the owner was elsewhere: its outcome opens when they come back. */
  fixDone: FixReply | null;
  fixFailed: boolean;
}

/**
 * The question boxes as the last run of the page left them. The one new
 * conversation kept with its text is where the page opens, so its text is
 * where the owner left it. Any other text belongs to a saved conversation;
 * one whose conversation is no longer saved is dropped, never opened as a
 * new conversation under a deleted one's id.
 */
function keptBoxes(): { current: string | null; boxes: Record<string, string> } {
  const { chats, blank } = draftsStore.getState();
  const saved = new Set(chatsStore.getState().chats.map((c) => c.id));
  const current = blank !== null && !saved.has(blank) && blank in chats ? blank : null;
  const boxes: Record<string, string> = {};
  for (const [id, text] of Object.entries(chats)) if (saved.has(id) || id === current) boxes[id] = text.slice(0, ASK_MAX);
  return { current, boxes };
}

function fresh(): ChatSession {
  const kept = keptBoxes();
  const id = kept.current ?? newChatId();
  return {
    current: id,
    convs: { [id]: [] },
    pending: null,
    queued: [],
    boxes: kept.boxes,
    blank: null,
    down: false,
    remaining: null,
    fixing: null,
    fixDone: null,
    fixFailed: false,
  };
}

export const chatSession = create<ChatSession>()(() => fresh());

const stored = (id: string) => chatsStore.getState().chats.some((c) => c.id === id);

/**
 * The new conversation a restart opens on: the one left for "New
 * conversation", else the one on screen, while it is empty, never saved
 * and has text in its box.
 */
function keptNew(s: ChatSession): string | null {
  return [s.blank, s.current].find((id) => id !== null && id in s.boxes && (s.convs[id] ?? []).length === 0 && !stored(id)) ?? null;
}

// What is typed outlives the page: a restart or a reload finds it again.
// Written whole, so what was left out when it was read is gone from storage too.
function keepBoxes(s: ChatSession) {
  const d = draftsStore.getState();
  const blank = keptNew(s);
  const same = d.blank === blank && Object.keys(d.chats).length === Object.keys(s.boxes).length && Object.entries(s.boxes).every(([id, text]) => d.chats[id] === text);
  if (!same) d.set({ chats: s.boxes, blank });
}
keepBoxes(chatSession.getState());
chatSession.subscribe((s, prev) => {
  if (s.boxes !== prev.boxes || s.blank !== prev.blank || s.current !== prev.current || s.convs !== prev.convs) keepBoxes(s);
});

/** Back to a page that has just started; a request on its way is abandoned. */
export function resetChatSession() {
  chatSession.getState().pending?.abort();
  chatSession.setState(fresh(), true);
}

// What a notice would send again: its picture is not part of the saved notice.
const attempts = new WeakMap<ChatMessage, Outgoing>();

const asked = (msgs: readonly ChatMessage[]) => msgs.some((m) => m.from === 'user');

/** The conversations holding back a question the service would not take, newest first. */
export const heldChats = () => chatsStore.getState().chats.filter((c) => heldQuestion(c.msgs) !== null);

// A conversation stops here when its saved entry goes (deleted, cleared in the
// settings, pushed out by a newer one): its request is abandoned, its unsent
// text goes, opened since the page started or not, and nothing can save it
// again. One whose last question was taken back goes on as a new one.
chatsStore.subscribe((state, prev) => {
  const kept = new Set(state.chats.map((c) => c.id));
  const { convs, boxes } = chatSession.getState();
  const left = new Set(prev.chats.filter((c) => !kept.has(c.id)).map((c) => c.id));
  const gone = [...new Set([...Object.keys(convs), ...Object.keys(boxes)])].filter(
    (id) => !kept.has(id) && (convs[id] ? asked(convs[id]) : left.has(id)),
  );
  if (gone.length > 0) forget(gone);
  // The storage's own listener has dropped the text of every conversation that left; one still going on keeps its text.
  else if (left.size > 0) keepBoxes(chatSession.getState());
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

function noticeFor(kind: NoticeKind, out: Outgoing): ChatMessage {
  const notice: ChatMessage = { from: 'notice', kind, retry: out.text, ...(out.followup ? { followup: out.followup } : {}) };
  attempts.set(notice, out);
  return notice;
}

const outgoingOf = (notice: ChatMessage & { from: 'notice' }): Outgoing =>
  attempts.get(notice) ?? { text: notice.retry, followup: notice.followup ?? null };

/** The conversation is not the one on screen: its log cannot read out what it gets. */
const outOfSight = (id: string) => navStore.getState().screen !== 'assistant' || chatSession.getState().current !== id;

/**
 * An answer arrived, good (`message`) or not (`error`): its sound plays
 * wherever the owner is, and one for a conversation out of sight is also
 * said, the same way for both, since no log on screen reads it out.
 */
function arrived(id: string, msgs: readonly ChatMessage[], good: boolean) {
  playSound(good ? 'message' : 'error');
  if (outOfSight(id)) announce(t(good ? 'assistant.answered' : 'assistant.not_answered', { title: chatTitle(msgs) }));
}

/**
 * The service would not take the question: it stays in its conversation
 * with a notice of its own, saved, so Try again can send it even after a
 * restart.
 */
function hold(id: string, out: Outgoing) {
  const now = chatSession.getState().convs[id];
  const msgs = now && [...now, noticeFor('unreachable', out)];
  if (!msgs || !write(id, msgs, false)) return;
  arrived(id, msgs, false);
}

// A page going away (a reload, a restart) cuts its requests off. What they
// report then is no outcome of the question: it must still read as awaited
// after the reload, not as whatever notice the cut-off request turned into.
let unloading = false;
if (typeof window !== 'undefined') {
  window.addEventListener('pagehide', () => (unloading = true));
  window.addEventListener('pageshow', () => (unloading = false));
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
  const s = chatSession.getState();
  if (s.pending) return;
  const id = conv ?? s.current;
  const before = s.convs[id];
  if (!before) return;
  const prior = history ?? before;
  const question: ChatMessage = { from: 'user', text: out.text, ...(out.image ? { image: true } : {}) };
  // The owner waits for the whole send, key and check included, so the
  // time limit starts now; past it the answer is a time-out notice.
  const deadline = chatDeadline();
  const mine = { id, abort: deadline.abort };
  chatSession.setState({ pending: mine });
  // Written before anything is awaited: a question handed over meanwhile
  // must find this conversation taken, and a reload must find the question.
  write(id, [...prior, question]);
  const api = assistantApi();
  try {
    if (api.origin() && !api.installKey()) {
      const k = await within(api.ensureInstallKey().catch(() => 'error' as const), deadline.signal);
      if (k !== TIMED_OUT && k !== 'ok' && k !== 'offline' && !unloading) {
        hold(id, out);
        return;
      }
    }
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
    if (!now || unloading) return;
    if (result.kind === 'unauthorized') {
      hold(id, out);
      return;
    }
    if (result.kind === 'reply') {
      const msgs: ChatMessage[] = [...now, { from: 'assistant', reply: result.reply }];
      if (!write(id, msgs, false)) return;
      chatSession.setState({ down: false, ...(result.reply.remaining !== null ? { remaining: result.reply.remaining } : {}) });
      arrived(id, msgs, true);
    } else {
      const msgs: ChatMessage[] = [...now, noticeFor(result.kind, out)];
      if (!write(id, msgs, false)) return;
      if (result.kind === 'limit') chatSession.setState({ remaining: 0 });
      arrived(id, msgs, false);
    }
  } finally {
    deadline.done();
    if (chatSession.getState().pending === mine) chatSession.setState({ pending: null });
    sendQueued();
  }
}

/** The next waiting question goes once nothing else is on its way. */
function sendQueued() {
  const s = chatSession.getState();
  if (s.pending || s.queued.length === 0) return;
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
  const cur = before.current;
  if ((before.convs[cur] ?? []).length > 0 || before.pending?.id === cur || cur in before.boxes) show(newChatId(), []);
  const s = chatSession.getState();
  if (!s.pending) return sendMessage({ text });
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
    chatSession.setState({ down: true });
    return false;
  }
  const r = await fetchRemaining();
  if (r === 'unauthorized') {
    chatSession.setState({ down: true });
    return false;
  }
  chatSession.setState({ down: false, ...(typeof r === 'number' ? { remaining: r } : {}) });
  return true;
}

/** The screen opens: a fix that ended meanwhile shows its outcome, else the service is looked at. */
export function openAssistant() {
  const done = chatSession.getState().fixDone;
  if (done) {
    chatSession.setState({ fixDone: null });
    navStore.getState().showDone(done);
    return;
  }
  void connectAssistant();
}

/**
 * Looks at the service again; once it answers, every question it refused
 * goes back in turn, the one on screen first, each in its own conversation.
 */
export async function retryConnection() {
  chatSession.setState({ down: false });
  if (!(await connectAssistant())) return;
  const s = chatSession.getState();
  const held = heldChats()
    .map((c) => ({ id: c.id, msgs: s.convs[c.id] ?? c.msgs }))
    .sort((a, b) => Number(b.id === s.current) - Number(a.id === s.current));
  const waiting = new Set([...(s.pending ? [s.pending.id] : []), ...s.queued.map((q) => q.id)]);
  const again: ChatSession['queued'] = [];
  for (const { id, msgs } of held) {
    const notice = heldQuestion(msgs);
    if (!notice || waiting.has(id)) continue;
    write(id, msgs.slice(0, -1));
    again.push({ id, out: outgoingOf(notice) });
  }
  if (again.length === 0) return;
  if (again[0].id !== chatSession.getState().current) openChat(again[0].id);
  chatSession.setState((now) => ({ queued: [...now.queued, ...again] }));
  sendQueued();
}

/** Sends a failed or refused message again, over the conversation as it was before that attempt. */
export function retryNotice(index: number) {
  const { current, convs } = chatSession.getState();
  const msgs = convs[current] ?? [];
  const m = msgs[index];
  if (!m || m.from !== 'notice') return;
  const start = index > 0 && msgs[index - 1].from === 'user' ? index - 1 : index;
  void sendMessage(outgoingOf(m), msgs.slice(0, start));
}

/**
 * Applies a fix the assistant proposed, once: the fix in flight lives here,
 * not in the screen, so leaving and coming back cannot press "Do it" again.
 * Its outcome opens at once on the assistant screen, else when the owner
 * comes back to it.
 */
export async function applyChatFix(fix: ChatFix): Promise<void> {
  if (chatSession.getState().fixing) return;
  chatSession.setState({ fixing: fix, fixFailed: false });
  try {
    const reply = await applyFixes([fix.request]);
    if (navStore.getState().screen === 'assistant') navStore.getState().showDone(reply);
    else chatSession.setState({ fixDone: reply });
  } catch {
    chatSession.setState({ fixFailed: true });
  } finally {
    chatSession.setState({ fixing: null });
  }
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
  const patch: Partial<ChatSession> = { current: id, convs, fixFailed: false };
  // An empty conversation left behind is listed nowhere. Unless a request
  // belongs to it, it goes, but not what the owner typed there: that one
  // is kept for "New conversation".
  if (left !== id && convs[left]?.length === 0 && s.pending?.id !== left) {
    if (left in s.boxes) patch.blank = left;
    else {
      delete convs[left];
      if (s.blank === left) patch.blank = null;
    }
  }
  chatSession.setState(patch);
}

/**
 * A saved conversation that ends with the owner's question lost its answer:
 * the page closed or reloaded while it was on its way (sent, or waiting its
 * turn), since this run holds every conversation whose request it sends and
 * any other outcome is saved as the notice that ends it. It says so, and the
 * question can be sent again.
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

/** A new, empty conversation (the one left with typed text, if any); false when the one on screen is empty already. */
export function startNewChat(): boolean {
  const { current, convs, blank } = chatSession.getState();
  if ((convs[current] ?? []).length === 0) return false;
  show(blank !== null && convs[blank]?.length === 0 ? blank : newChatId(), []);
  return true;
}
