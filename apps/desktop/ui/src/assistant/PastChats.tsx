// Earlier conversations beside the chat; they never leave this computer.

import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { currentLanguage } from '../i18n';
import { formatClock } from '../i18n/clock';
import { useT } from '../i18n/useT';
import { prefsStore } from '../store/prefs';
import { Button } from '../ui/widgets';
import { Question, announce, useQuestion } from '../ui/question';
import { archiveChat, chatsStore, removeChat, type SavedChat } from './chats';

const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/**
 * A day word and a time joined the way the language joins a date and a time
 * ("yesterday at 09:40 PM", "gestern um 21:40", "昨日 20:16"): the joint is
 * read from the language's own long date with a time, in the order it puts
 * them. The word starts the line, so it starts with a capital where the
 * language has capitals.
 */
export function dayAndTime(word: string, time: string, at: Date, lang: string): string {
  let joined = `${word} ${time}`;
  try {
    const date = new Intl.DateTimeFormat(lang, { dateStyle: 'long' }).format(at);
    const clock = new Intl.DateTimeFormat(lang, { timeStyle: 'short' }).format(at);
    const both = new Intl.DateTimeFormat(lang, { dateStyle: 'long', timeStyle: 'short' }).format(at);
    if (both.startsWith(date) && both.endsWith(clock) && both.length >= date.length + clock.length) {
      joined = `${word}${both.slice(date.length, both.length - clock.length)}${time}`;
    } else if (both.startsWith(clock) && both.endsWith(date) && both.length >= date.length + clock.length) {
      joined = `${time}${both.slice(clock.length, both.length - date.length)}${word}`;
    }
  } catch {
    // A language tag the engine refuses keeps the plain space.
  }
  return capitalise(joined, lang);
}

function capitalise(text: string, lang: string): string {
  const first = String.fromCodePoint(text.codePointAt(0) ?? 32);
  try {
    return first.toLocaleUpperCase(lang) + text.slice(first.length);
  } catch {
    return first.toUpperCase() + text.slice(first.length);
  }
}

/** Today the time; yesterday the language's word for it and the time; else day and month (and year when not this one). */
export function chatTime(at: number, lang: string, now = Date.now()): string {
  const d = new Date(at);
  const today = new Date(now);
  const time = formatClock(d, lang);
  if (sameDay(d, today)) return time;
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(d, yesterday)) return dayAndTime(new Intl.RelativeTimeFormat(lang, { numeric: 'auto' }).format(-1, 'day'), time, d, lang);
  const opts: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long' };
  if (d.getFullYear() !== today.getFullYear()) opts.year = 'numeric';
  return new Intl.DateTimeFormat(lang, opts).format(d);
}

export function PastChats({ current, onOpen, waiting }: { current: string; onOpen: (c: SavedChat) => void; waiting: readonly string[] }) {
  const t = useT();
  const chats = chatsStore((s) => s.chats).filter((c) => c.id !== current);
  const hidden = prefsStore((s) => s.pastHidden);
  const [archiveView, setArchiveView] = useState(false);
  const side = useRef<HTMLElement>(null);
  const leaveTo = useRowLeaving(side);
  if (chats.length === 0) return null;
  const lang = currentLanguage();
  const archived = chats.filter((c) => c.archived);
  const shown = archiveView ? archived : chats.filter((c) => !c.archived);
  const toggle = (
    <Button variant="ghost" aria-expanded={!hidden} onClick={() => prefsStore.getState().set({ pastHidden: !hidden })}>
      {t(hidden ? 'assistant.show_past' : 'assistant.hide_past')}
    </Button>
  );
  if (hidden) return <aside className="assistant-past folded">{toggle}</aside>;
  return (
    <aside className="assistant-past" aria-label={t('assistant.past_title')} ref={side}>
      <div className="assistant-past-head">
        <h2>{t(archiveView ? 'assistant.archive_title' : 'assistant.past_title')}</h2>
        {toggle}
      </div>
      {shown.length === 0 && archiveView && <p className="hint">{t('assistant.archive_empty')}</p>}
      <ul>
        {shown.map((c) => (
          <li key={c.id} data-chat={c.id}>
            <button type="button" className="assistant-past-open" onClick={() => onOpen(c)}>
              <span className="assistant-past-title">{c.title}</span>
              <span className="hint">{waiting.includes(c.id) ? t('assistant.thinking') : chatTime(c.at, lang)}</span>
            </button>
            <ChatActions chat={c} onMove={leaveTo} />
          </li>
        ))}
      </ul>
      {archiveView ? (
        <Button variant="ghost" className="assistant-past-switch" onClick={() => setArchiveView(false)}>
          {t('assistant.archive_back')}
        </Button>
      ) : (
        archived.length > 0 && (
          <Button variant="ghost" className="assistant-past-switch" onClick={() => setArchiveView(true)}>
            {t('assistant.archive_open', { count: archived.length })}
          </Button>
        )
      )}
      <p className="hint">{t('assistant.past_hint')}</p>
    </aside>
  );
}

/**
 * Where focus goes when a conversation is deleted: the next one in the list,
 * else the one before, else "New conversation". Taken before the row goes,
 * so focus never falls to the top of the screen.
 */
function focusAfterDeleting(row: Element | null) {
  const li = row?.closest('li');
  const near = li?.nextElementSibling ?? li?.previousElementSibling;
  const target =
    near?.querySelector<HTMLElement>('.assistant-past-open') ?? document.querySelector<HTMLElement>('.assistant-screen .assistant-top button');
  target?.focus();
}

/**
 * Archiving or restoring takes the pressed row out of the list it was in.
 * The returned function is called with the row's button before the change;
 * once the list is drawn again focus goes to the conversation that followed
 * it (or preceded it), else, with the list empty, to the button that
 * switches between the list and the archive, so focus stays in the list
 * rather than falling to the top of the screen.
 */
function useRowLeaving(side: RefObject<HTMLElement | null>) {
  const next = useRef<string | null | undefined>(undefined);
  const [moved, setMoved] = useState(0);
  useLayoutEffect(() => {
    const id = next.current;
    if (id === undefined) return;
    next.current = undefined;
    const li = Array.from(side.current?.querySelectorAll<HTMLElement>('li[data-chat]') ?? []).find((el) => el.dataset.chat === id);
    const row = li?.querySelector<HTMLElement>('.assistant-past-open');
    (row ?? side.current?.querySelector<HTMLElement>('.assistant-past-switch'))?.focus();
  }, [moved, side]);
  return (from: Element) => {
    const li = from.closest('li');
    const near = (li?.nextElementSibling ?? li?.previousElementSibling) as HTMLElement | null;
    next.current = near?.dataset.chat ?? null;
    setMoved((n) => n + 1);
  };
}

/** Archive and delete for one saved conversation; deleting asks first. */
function ChatActions({ chat, onMove }: { chat: SavedChat; onMove: (from: Element) => void }) {
  const t = useT();
  const question = useQuestion();
  if (question.asking) {
    return (
      <Question className="row" text={t('assistant.delete_confirm')} onCancel={question.cancel}>
        <Button
          onClick={(e) => {
            focusAfterDeleting(e.currentTarget);
            question.close();
            removeChat(chat.id);
            announce(t('assistant.deleted'));
          }}
        >
          {t('assistant.delete_yes')}
        </Button>
        <Button variant="ghost" onClick={question.cancel}>
          {t('assistant.voice.cancel')}
        </Button>
      </Question>
    );
  }
  return (
    <div className="row">
      <Button
        variant="ghost"
        onClick={(e) => {
          onMove(e.currentTarget);
          archiveChat(chat.id, !chat.archived);
          announce(t(chat.archived ? 'assistant.restored' : 'assistant.archived'));
        }}
      >
        {t(chat.archived ? 'assistant.unarchive' : 'assistant.archive')}
      </Button>
      <Button ref={question.opener} variant="ghost" onClick={question.ask}>
        {t('assistant.delete')}
      </Button>
    </div>
  );
}
