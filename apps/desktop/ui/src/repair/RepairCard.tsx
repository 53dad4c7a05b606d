import { createContext, useContext, type ReactNode } from 'react';
import { useT } from '../i18n/useT';
import { Button, Card } from '../ui/widgets';
import { Question, useQuestion } from '../ui/question';
import { confirmFirstRepairs } from './model';

/** A card whose status line has a warning dot for a problem and no dot for plain information. */
export function RepairCard({
  title,
  status,
  problem = false,
  info = false,
  children,
}: {
  title: ReactNode;
  status?: ReactNode;
  problem?: boolean;
  info?: boolean;
  children?: ReactNode;
}) {
  return (
    <Card title={title} className="repair-card" tone={problem ? 'warn' : undefined}>
      {status !== undefined && (
        <p className={`repair-status${problem ? ' problem' : info ? ' info' : ''}`} data-problem={problem || undefined}>
          {!info && <span className={`dot ${problem ? 'dot-warn' : 'dot-ok'}`} aria-hidden="true" />}
          {status}
        </p>
      )}
      {children}
    </Card>
  );
}

export interface RepairRunner {
  running: string | null;
  error: boolean;
  run: (part: string, params?: Record<string, unknown>) => void;
}
export const RepairContext = createContext<RepairRunner>({ running: null, error: false, run: () => {} });

/** What a repair will do and its button; some parts ask before they run. */
export function RepairBlock({
  part,
  available,
  primary = false,
  params,
  label,
}: {
  part: string;
  available: readonly string[];
  primary?: boolean;
  params?: Record<string, unknown>;
  label?: string;
}) {
  const t = useT();
  const repair = useContext(RepairContext);
  const question = useQuestion();
  if (!available.includes(part)) return null;
  const busy = repair.running === part;
  const press = () => (confirmFirstRepairs.includes(part) ? question.ask() : repair.run(part, params));
  return (
    <div className="repair-block">
      {label === undefined && <p className="hint">{t(`repair.will.${part}`)}</p>}
      {question.asking ? (
        <Question text={t(`repair.confirm.${part}`)} onCancel={question.cancel}>
          <div className="row">
            <Button
              disabled={repair.running !== null}
              onClick={() => {
                question.close();
                repair.run(part, params);
              }}
            >
              {t('repair.confirm.yes')}
            </Button>
            <Button variant="ghost" onClick={question.cancel}>
              {t('repair.confirm.no')}
            </Button>
          </div>
        </Question>
      ) : (
        <Button ref={question.opener} variant={primary ? 'primary' : 'secondary'} busy={busy} disabled={repair.running !== null} onClick={press}>
          {busy ? t('results.fixing') : label ?? t(`repair.fix.${part}`)}
        </Button>
      )}
    </div>
  );
}
