// The move button of a file card, and the question it asks before anything
// goes to the Trash.

import type { ReactNode } from 'react';
import { useT } from '../i18n/useT';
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
  if (confirming && count > 0) {
    return (
      <div className="confirm" role="group">
        <p>{question}</p>
        <div className="row">
          <Button busy={busy} disabled={busy} onClick={onSend}>
            {t(busy ? 'results.fixing' : 'topic.disk.big.yes')}
          </Button>
          <Button variant="ghost" disabled={busy} onClick={() => setConfirming(false)}>
            {t('results.restart.cancel')}
          </Button>
        </div>
      </div>
    );
  }
  return (
    <div className="row">
      <Button disabled={count === 0} onClick={() => setConfirming(true)}>
        {label}
      </Button>
      {children}
    </div>
  );
}
