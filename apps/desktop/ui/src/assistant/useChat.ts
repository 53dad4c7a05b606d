// The conversation on the assistant screen: one request at a time, the
// check report fetched when none is held, failures kept as notices.

import { useCallback, useEffect, useRef, useState } from 'react';
import { runScan } from '../checks/run';
import { currentLanguage } from '../i18n';
import { playSound } from '../sound';
import { navStore } from '../store/nav';
import { assistantApi } from './api';
import { saveChat, newChatId } from './chats';
import { TIMED_OUT, chatDeadline, fetchRemaining, sendChat, within } from './client';
import type { ChatImage, ChatMessage } from './types';

export interface Outgoing {
  text: string;
  image?: ChatImage | null;
  followup?: 'not_helped' | null;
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

export function useChat(enabled: boolean) {
  const [messages, setMessagesState] = useState<ChatMessage[]>([]);
  const [chatId, setChatId] = useState(() => newChatId());
  const [thinking, setThinking] = useState(false);
  const [unreachable, setUnreachable] = useState(false);
  const [remaining, setRemaining] = useState<number | null>(null);
  const live = useRef({ messages, chatId, thinking: false, held: null as Outgoing | null, mounted: true });
  // What a notice would send again: its picture and follow-up are not part of the saved notice.
  const attempts = useRef(new WeakMap<ChatMessage, Outgoing>());

  const setMessages = useCallback((next: ChatMessage[]) => {
    live.current.messages = next;
    setMessagesState(next);
    saveChat(live.current.chatId, next);
  }, []);

  useEffect(() => {
    live.current.mounted = true;
    return () => {
      live.current.mounted = false;
    };
  }, []);

  const send = useCallback(
    async (out: Outgoing, history: ChatMessage[] = live.current.messages) => {
      const l = live.current;
      if (l.thinking) return;
      const api = assistantApi();
      l.thinking = true;
      setThinking(true);
      // The owner waits for the whole send, key and check included, so the
      // time limit starts now; past it the answer is a time-out notice.
      const deadline = chatDeadline();
      try {
        if (api.origin() && !api.installKey()) {
          const k = await within(api.ensureInstallKey().catch(() => 'error' as const), deadline.signal);
          if (k !== TIMED_OUT && k !== 'ok' && k !== 'offline') {
            l.held = out;
            setUnreachable(true);
            return;
          }
        }
        const asked: ChatMessage = { from: 'user', text: out.text, ...(out.image ? { image: true } : {}) };
        setMessages([...history, asked]);
        const report = await within(heldReport(), deadline.signal);
        const result = await sendChat(
          {
            locale: currentLanguage(),
            message: out.text,
            history,
            report: report === TIMED_OUT ? null : report,
            followup: out.followup ?? null,
            image: out.image ?? null,
          },
          { signal: deadline.signal },
        );
        // An answer that arrives after the owner left is still kept with its conversation.
        const sound = (name: 'message' | 'error') => l.mounted && playSound(name);
        if (result.kind === 'unauthorized') {
          setMessages(l.messages.filter((m) => m !== asked));
          l.held = out;
          setUnreachable(true);
          sound('error');
          return;
        }
        if (result.kind === 'reply') {
          if (result.reply.remaining !== null) setRemaining(result.reply.remaining);
          sound('message');
          setMessages([...l.messages, { from: 'assistant', reply: result.reply }]);
        } else {
          if (result.kind === 'limit') setRemaining(0);
          sound('error');
          const notice: ChatMessage = { from: 'notice', kind: result.kind, retry: out.text };
          attempts.current.set(notice, out);
          setMessages([...l.messages, notice]);
        }
      } finally {
        deadline.done();
        l.thinking = false;
        if (l.mounted) setThinking(false);
      }
    },
    [setMessages],
  );

  const connect = useCallback(async () => {
    const api = assistantApi();
    const k = await api.ensureInstallKey().catch(() => 'error' as const);
    if (!live.current.mounted) return false;
    if (k === 'limit' || k === 'error') {
      setUnreachable(true);
      return false;
    }
    const r = await fetchRemaining();
    if (!live.current.mounted) return false;
    if (r === 'unauthorized') {
      setUnreachable(true);
      return false;
    }
    if (typeof r === 'number') setRemaining(r);
    return true;
  }, []);

  useEffect(() => {
    if (enabled) void connect();
  }, [enabled, connect]);

  const retryConnection = useCallback(async () => {
    setUnreachable(false);
    // The held message waits until the service answers again.
    if (!(await connect())) return;
    const held = live.current.held;
    live.current.held = null;
    if (held) await send(held);
  }, [connect, send]);

  /** Sends a failed message again, over the conversation as it was before that attempt. */
  const retry = useCallback(
    (notice: number) => {
      const msgs = live.current.messages;
      const m = msgs[notice];
      if (!m || m.from !== 'notice') return;
      const start = notice > 0 && msgs[notice - 1].from === 'user' ? notice - 1 : notice;
      void send(attempts.current.get(m) ?? { text: m.retry }, msgs.slice(0, start));
    },
    [send],
  );

  const addLocal = useCallback(
    (userText: string, answer: string) =>
      setMessages([...live.current.messages, { from: 'user', text: userText, local: true }, { from: 'local', text: answer }]),
    [setMessages],
  );

  const open = useCallback((id: string, msgs: ChatMessage[]) => {
    live.current.chatId = id;
    live.current.messages = msgs;
    setChatId(id);
    setMessagesState(msgs);
  }, []);

  const startNew = useCallback(() => {
    if (live.current.messages.length === 0) return false;
    open(newChatId(), []);
    return true;
  }, [open]);

  return { messages, chatId, thinking, unreachable, remaining, send, retry, retryConnection, addLocal, open, startNew };
}
