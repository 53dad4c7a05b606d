// The assistant screen's view of the chat session: the conversation on
// screen, whether its answer is awaited, and whether anything may be sent.

import { useEffect } from 'react';
import type { ChatMessage } from './types';
import {
  addLocal,
  chatSession,
  openAssistant,
  openChat,
  retryConnection,
  retryNotice,
  sendMessage,
  startNewChat,
} from './session';

export type { Outgoing } from './session';

const NONE: ChatMessage[] = [];

export function useChat(enabled: boolean) {
  const chatId = chatSession((s) => s.current);
  const messages = chatSession((s) => s.convs[s.current] ?? NONE);
  const pendingId = chatSession((s) => s.pending?.id ?? null);
  const unreachable = chatSession((s) => s.unreachable);
  const remaining = chatSession((s) => s.remaining);

  useEffect(() => {
    if (enabled) openAssistant();
  }, [enabled]);

  return {
    messages,
    chatId,
    /** The answer to this conversation is on its way. */
    thinking: pendingId === chatId,
    /** Some conversation's answer is on its way, so nothing may be sent. */
    busy: pendingId !== null,
    pendingId,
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
