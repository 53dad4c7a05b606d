// One validated answer. Every part is shown as text; the buttons act only
// when the owner presses them.

import { openSystemPage, openWebsite } from '../bridge/commands';
import { irreversibleRecipes } from '../fix';
import { changeText, historyTitle } from '../i18n';
import { useT } from '../i18n/useT';
import { isMac } from '../platform';
import { navStore } from '../store/nav';
import { ActionCard, Bubble, Button, Chip } from '../ui/widgets';
import { softwareName } from './catalog';
import type { ChatFix, ChatReply, NextCheck } from './types';

function runNextCheck(next: NextCheck) {
  const nav = navStore.getState();
  if (next === 'full') nav.check('all');
  else if (next === 'internet') nav.go('network');
  else nav.openRepair(next);
}

export function ReplyView({
  reply,
  onFix,
  fixing,
}: {
  reply: ChatReply;
  onFix: (fix: ChatFix) => void;
  fixing: ChatFix | null;
}) {
  const t = useT();
  const irreversible = irreversibleRecipes(isMac());
  return (
    <div className="assistant-reply">
      <Bubble from="assistant">
        <div className="assistant-text">{reply.text}</div>
      </Bubble>
      {reply.diagnosis.length > 0 && (
        <section className="assistant-block">
          <h3>{t('assistant.diagnosis_title')}</h3>
          <ul className="assistant-causes">
            {reply.diagnosis.map((d, i) => (
              <li key={i}>
                <span>{d.cause}</span> <Chip tone={d.confidence === 'unknown' ? 'info' : 'warn'}>{t(`stability.confidence.${d.confidence}`)}</Chip>
              </li>
            ))}
          </ul>
        </section>
      )}
      {reply.nextCheck && (
        <Button variant="secondary" onClick={() => runNextCheck(reply.nextCheck!)}>
          {t(`assistant.next_check.${reply.nextCheck}`)}
        </Button>
      )}
      {reply.fixes.map((f, i) => (
        <ActionCard
          key={i}
          title={f.explanation || historyTitle(`recipe.${f.request.recipe_id}`, null)}
          note={irreversible.includes(f.request.recipe_id) ? t('assistant.irreversible') : undefined}
          changes={f.changes.map((c) => changeText([c]))}
          onDo={() => onFix(f)}
          busy={fixing === f}
          disabled={fixing !== null}
        />
      ))}
      {reply.steps.length > 0 && (
        <section className="assistant-block">
          <h3>{t('assistant.steps_title')}</h3>
          <ol className="assistant-steps">
            {reply.steps.map((s, i) => (
              <li key={i}>
                {s.title && <strong>{s.title}</strong>}
                {s.body && <div>{s.body}</div>}
              </li>
            ))}
          </ol>
        </section>
      )}
      {reply.pages.length > 0 && (
        <section className="assistant-block">
          <h3>{t('assistant.pages_title')}</h3>
          <div className="row">
            {reply.pages.map((p) => (
              <Button key={p} variant="secondary" onClick={() => void openSystemPage(p).catch(() => {})}>
                {t(`results.open.${p}`)}
              </Button>
            ))}
          </div>
        </section>
      )}
      {reply.software.length > 0 && (
        <section className="assistant-block">
          <h3>{t('assistant.software.title')}</h3>
          <ul className="assistant-software">
            {reply.software.map((s) => (
              <li key={s}>
                <strong>{softwareName(s)}</strong>
                <span>{t(`assistant.software.${s}`)}</span>
                <Button variant="ghost" onClick={() => void openWebsite(s).catch(() => {})}>
                  {t('assistant.software.site')}
                </Button>
              </li>
            ))}
          </ul>
          <p className="hint">{t('assistant.software.note')}</p>
        </section>
      )}
    </div>
  );
}
