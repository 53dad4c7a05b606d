// What a file card shows once its search is done: a word when nothing was
// found, a way to the whole list on the compact card, else the list to pick
// from with the move button and the question it asks before anything goes to
// the Trash.

import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useT } from '../i18n/useT';
import { Question } from '../ui/question';
import { Button } from '../ui/widgets';

function ConfirmMove(props: {
  confirming: boolean;
  count: number;
  busy: boolean;
  question: string;
  label: string;
  setConfirming: (on: boolean) => void;
  onSend: () => void;
  children?: ReactNode; // further buttons beside the move button
}) {
  const t = useT();
  const { confirming, count, busy, question, label, setConfirming, onSend, children } = props;
  const opener = useRef<HTMLButtonElement | null>(null);
  const giveBack = useRef(false);
  const asking = confirming && count > 0;
  useLayoutEffect(() => {
    if (asking || !giveBack.current) return;
    giveBack.current = false;
    opener.current?.focus();
  }, [asking]);
  const cancel = () => {
    giveBack.current = true;
    setConfirming(false);
  };
  if (asking) {
    return (
      <Question text={question} onCancel={cancel} locked={busy}>
        <div className="row">
          <Button busy={busy} disabled={busy} onClick={onSend}>
            {t(busy ? 'results.fixing' : 'topic.disk.big.yes')}
          </Button>
          <Button variant="ghost" disabled={busy} onClick={cancel}>
            {t('results.restart.cancel')}
          </Button>
        </div>
      </Question>
    );
  }
  return (
    <div className="row">
      <Button ref={opener} disabled={count === 0} onClick={() => setConfirming(true)}>
        {label}
      </Button>
      {children}
    </div>
  );
}

export function FoundList(props: {
  found: number; // entries the search found
  compact: boolean;
  onOpen: () => void;
  texts: { none: string; pick: string; question: string; label: string };
  listClass: string;
  count: number; // entries the move would send
  busy: boolean;
  onSend: () => void;
  more?: ReactNode; // further buttons beside the move button
  children: ReactNode; // the list's rows
}) {
  const t = useT();
  const [confirming, setConfirming] = useState(false);
  const { found, compact, onOpen, texts, listClass, count, busy, onSend, more, children } = props;
  if (found === 0) return <p>{texts.none}</p>;
  if (compact) {
    return (
      <Button variant="secondary" onClick={onOpen}>
        {t('topic.disk.big.list')}
      </Button>
    );
  }
  return (
    <>
      <p className="hint">{texts.pick}</p>
      <ul className={`kinds ${listClass}`}>{children}</ul>
      <ConfirmMove
        confirming={confirming}
        count={count}
        busy={busy}
        question={texts.question}
        label={texts.label}
        setConfirming={setConfirming}
        onSend={onSend}
      >
        {more}
      </ConfirmMove>
    </>
  );
}
