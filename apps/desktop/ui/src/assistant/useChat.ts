// The assistant screen's view of the chat session: the conversation on
// screen, whether its answer is awaited, and whether anything may be sent.

import { useEffect, useMemo } from 'react';
import type { ChatMessage } from './types';
import {
  addLocal,
  askDraft,
  chatSession,
  openAssistant,
  openChat,
  retryConnection,
  retryNotice,
  sendMessage,
  setBox,
  startNewChat,
} from './session';

export type { Outgoing } from './session';

const NONE: ChatMessage[] = [];

export function useChat(enabled: boolean) {
  const chatId = chatSession((s) => s.current);
  const messages = chatSession((s) => s.convs[s.current] ?? NONE);
  const pendingId = chatSession((s) => s.pending?.id ?? null);
  const queued = chatSession((s) => s.queued);
  const input = chatSession((s) => s.boxes[s.current] ?? '');
  const unreachable = chatSession((s) => s.unreachable);
  const remaining = chatSession((s) => s.remaining);

  useEffect(() => {
    if (enabled) openAssistant();
  }, [enabled]);

  const waiting = useMemo(() => [...(pendingId ? [pendingId] : []), ...queued.map((q) => q.id)], [pendingId, queued]);

  return {
    messages,
    chatId,
    /** The answer to this conversation is on its way, or its question waits its turn. */
    thinking: waiting.includes(chatId),
    /** Some conversation's answer is on its way, so nothing may be sent. */
    busy: pendingId !== null,
    /** The conversations whose answers are awaited. */
    waiting,
    /** The question box's text in this conversation. */
    input,
    setInput: setBox,
    askDraft,
    unreachable,
    remaining,
    send: sendMessage,
    retry: retryNotice,
    retryConnection,
    addLocal,
    open: openChat,
    startNew: startNewChat,
  };
}
