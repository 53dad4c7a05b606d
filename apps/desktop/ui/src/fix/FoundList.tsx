// What a file card shows once its search is done: a word when nothing was
// found, a way to the whole list on the compact card, else the list to pick
// from with the move button and the question it asks before anything goes to
// the Trash.

import type { ReactNode } from 'react';
import { useT } from '../i18n/useT';
import { Question, useQuestion } from '../ui/question';
import { Button } from '../ui/widgets';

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
  const question = useQuestion();
  const { found, compact, onOpen, texts, listClass, count, busy, onSend, more, children } = props;
  if (found === 0) return <p>{texts.none}</p>;
  if (compact) {
    return (
      <Button variant="secondary" onClick={onOpen}>
        {t('topic.disk.big.list')}
      </Button>
    );
  }
  // Unchoosing every entry while the question is open puts the move button
  // back; choosing one again asks again.
  const asking = question.asking && count > 0;
  return (
    <>
      <p className="hint">{texts.pick}</p>
      <ul className={`kinds ${listClass}`}>{children}</ul>
      {asking ? (
        <Question text={texts.question} onCancel={question.cancel} locked={busy}>
          <div className="row">
            <Button busy={busy} disabled={busy} onClick={onSend}>
              {t(busy ? 'results.fixing' : 'topic.disk.big.yes')}
            </Button>
            <Button variant="ghost" disabled={busy} onClick={question.cancel}>
              {t('results.restart.cancel')}
            </Button>
          </div>
        </Question>
      ) : (
        <div className="row">
          <Button ref={question.opener} disabled={count === 0} onClick={question.ask}>
            {texts.label}
          </Button>
          {more}
        </div>
      )}
    </>
  );
}
