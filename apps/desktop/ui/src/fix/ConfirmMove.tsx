// The move button of a file card, and the question it asks before anything
// goes to the Trash.

import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { useT } from '../i18n/useT';
import { Question } from '../ui/question';
import { Button } from '../ui/widgets';

export function ConfirmMove(props: {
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
