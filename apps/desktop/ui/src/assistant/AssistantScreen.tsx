import { useEffect, useRef, useState } from 'react';
import { isDesktop } from '../bridge/bridge';
import { currentLanguage } from '../i18n';
import { useT } from '../i18n/useT';
import { navStore } from '../store/nav';
import { prefsStore } from '../store/prefs';
import { AskForm, type AskFormHandle, type VoiceControl } from '../ui/AskForm';
import { Bubble, Button, Card, QuickReply, TypingDots } from '../ui/widgets';
import { useVoiceInput } from '../voice/hooks';
import { appendSpoken } from '../voice/voiceInput';
import { assistantApi } from './api';
import { prepareImage } from './image';
import { PastChats } from './PastChats';
import { ReplyView } from './ReplyView';
import type { ChatMessage } from './types';
import { useChat } from './useChat';
import { VoicePanel } from './VoicePanel';
import './assistant.css';

function TurnedOff() {
  const t = useT();
  return (
    <Card>
      <p>{t('assistant.off.body')}</p>
      <Button onClick={() => prefsStore.getState().set({ assistant: true })}>{t('assistant.off.turn_on')}</Button>
    </Card>
  );
}

const offersFollowUp = (m: ChatMessage | undefined) =>
  m?.from === 'assistant' && !m.reply.needsMoreInfo && (m.reply.fixes.length > 0 || m.reply.steps.length > 0 || m.reply.pages.length > 0);

export function AssistantScreen() {
  const t = useT();
  const on = prefsStore((s) => s.assistant);
  return (
    <div className="assistant-screen">
      <h1>{t('assistant.title')}</h1>
      {on ? <Chat /> : <TurnedOff />}
    </div>
  );
}

function Chat() {
  const t = useT();
  const chat = useChat(true);
  const { messages, thinking, busy, unreachable, remaining, input, setInput, fixing, fixFailed } = chat;
  const [imageFailed, setImageFailed] = useState(false);
  const end = useRef<HTMLDivElement>(null);
  const lang = currentLanguage();
  const voice = useVoiceInput(lang, (spoken) => setInput((typed) => appendSpoken(typed, spoken)));


  useEffect(() => {
    end.current?.scrollIntoView?.({ block: 'end' });
  }, [messages.length, thinking]);

  const onSend = async (text: string, file: File | null) => {
    setImageFailed(false);
    let image = null;
    if (file) {
      const prepared = await prepareImage(file);
      if (!prepared) {
        setImageFailed(true);
        if (text !== t('assistant.image.default')) setInput(text);
        return;
      }
      image = { media_type: prepared.media_type, data: prepared.data };
    }
    await chat.send({ text, image });
  };

  const ask = useRef<AskFormHandle>(null);
  const focusQuestion = () => ask.current?.focus();

  // A question another screen handed over is asked once, then forgotten.
  // The owner goes on in this conversation: focus goes to its question
  // field, held while the answer is awaited, as after sending with Enter.
  useEffect(() => {
    const draft = navStore.getState().draft;
    if (!draft) return;
    navStore.setState({ draft: '' });
    focusQuestion();
    void chat.askDraft(draft);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const newChat = () => {
    chat.startNew();
    focusQuestion();
  };
  // Try again goes away once pressed; the owner's next step is the question field, not the top of the screen.
  const retry = (again: () => void) => {
    focusQuestion();
    again();
  };

  const vc: VoiceControl | undefined = isDesktop()
    ? { listening: voice.phase === 'listening', level: voice.level, toggle: voice.ctl.press, stop: () => void voice.ctl.stop() }
    : undefined;
  const placeholder =
    voice.phase === 'listening'
      ? voice.partial
        ? `${voice.partial} …`
        : t('assistant.voice.listening')
      : voice.phase === 'recognising'
        ? t('assistant.voice.recognising')
        : undefined;
  const last = messages[messages.length - 1];
  const demo = !isDesktop() && !assistantApi().origin();

  return (
    <div className="assistant-layout">
      <div className="assistant-main">
        <div className="row assistant-top">
          {remaining !== null && <span className="hint">{t('assistant.remaining', { count: remaining })}</span>}
          <Button variant="ghost" onClick={newChat}>
            {t('assistant.new_chat')}
          </Button>
        </div>
        {demo && <p className="hint">{t('assistant.demo')}</p>}
        {unreachable ? (
          <Card tone="warn" title={t('assistant.unreachable.title')}>
            <p>{t('assistant.unreachable.body')}</p>
            <Button onClick={() => retry(() => void chat.retryConnection())}>{t('assistant.unreachable.retry')}</Button>
          </Card>
        ) : null}
        <div className="assistant-log" role="log" aria-label={t('assistant.log_label')}>
          {messages.length === 0 && <Bubble from="assistant">{t('assistant.intro')}</Bubble>}
          {messages.map((m, i) => {
            if (m.from === 'user')
              return (
                <Bubble key={i} from="user">
                  <div className="assistant-text">{m.text}</div>
                  {m.image && <div className="hint">{t('assistant.image.sent')}</div>}
                </Bubble>
              );
            if (m.from === 'local')
              return (
                <Bubble key={i} from="assistant">
                  {m.text}
                </Bubble>
              );
            if (m.from === 'assistant') return <ReplyView key={i} reply={m.reply} onFix={(f) => void chat.applyFix(f)} fixing={fixing} />;
            return (
              <Card key={i} tone="warn" className="assistant-notice">
                <p>{t(m.kind === 'unreachable' ? 'assistant.unreachable.title' : `assistant.${m.kind}`)}</p>
                {m.kind === 'offline' && (
                  <Button variant="secondary" onClick={() => navStore.getState().go('network')}>
                    {t('assistant.offline_button')}
                  </Button>
                )}
                {(m.kind === 'timeout' || m.kind === 'error' || m.kind === 'unreachable') && i === messages.length - 1 && (
                  <Button variant="secondary" onClick={() => retry(() => chat.retry(i))} disabled={busy}>
                    {t('assistant.retry')}
                  </Button>
                )}
              </Card>
            );
          })}
          {thinking && (
            <Bubble from="assistant">
              {t('assistant.thinking')} <TypingDots />
            </Bubble>
          )}
          {fixFailed && <p className="error">{t('assistant.fix_failed')}</p>}
          {!thinking && last?.from === 'assistant' && (
            <div className="row assistant-quick">
              {last.reply.quickReplies.map((q, i) => (
                <QuickReply key={i} onClick={() => void chat.send({ text: q })} disabled={busy}>
                  {q}
                </QuickReply>
              ))}
              {offersFollowUp(last) && (
                <>
                  <QuickReply onClick={() => chat.addLocal(t('assistant.helped'), t('assistant.glad'))}>{t('assistant.helped')}</QuickReply>
                  <QuickReply onClick={() => void chat.send({ text: t('assistant.not_helped'), followup: 'not_helped' })} disabled={busy}>
                    {t('assistant.not_helped')}
                  </QuickReply>
                </>
              )}
            </div>
          )}
          <div ref={end} />
        </div>
        <VoicePanel v={voice} ctl={voice.ctl} />
        {imageFailed && <p className="error">{t('assistant.image.failed')}</p>}
        <AskForm ref={ask} onSend={(text, file) => void onSend(text, file)} disabled={busy} voice={vc} placeholder={placeholder} text={input} onText={setInput} />
      </div>
      <PastChats
        current={chat.chatId}
        onOpen={(c) => {
          // The pressed entry leaves the list with the conversation it opened; the owner goes on in that conversation,
          // in its question field, also while another conversation's answer is awaited.
          chat.open(c.id);
          focusQuestion();
        }}
        waiting={chat.waiting}
      />
    </div>
  );
}
