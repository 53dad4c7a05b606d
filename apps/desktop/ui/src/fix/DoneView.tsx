// What a round of fixes did: the outcome, one row per fix with its undo, and
// what to do next.

import { useEffect, useState } from 'react';
import { restartComputer } from '../bridge/commands';
import { recheckAreas } from '../checks/run';
import { FamilyOffer } from '../family/offers';
import { changeText } from '../i18n';
import { useT } from '../i18n/useT';
import { isMac } from '../platform';
import { playSound } from '../sound';
import { navStore } from '../store/nav';
import { prefsStore } from '../store/prefs';
import { announce, announceUnlessFocused } from '../ui/question';
import { Button, Card, ChangeRow, CountUp, RestartConfirm, SuccessMark, changeRowOf } from '../ui/widgets';
import { restartAfterRecipes, undoFix, type FixOutcome } from './api';
import { applied, doneTitle } from './rules';
import './fix.css';

const OFFER_EVERY_MS = 2_592_000_000;

/** The held report came from the page's own sample data: nothing real to check again. */
export function heldReportIsSample(): boolean {
  const r = navStore.getState().report as { demo?: unknown } | null;
  return typeof r === 'object' && r !== null && r.demo === true;
}

// A screen can be mounted twice for one report (React's strict mode, or a
// re-render of the frame); the tone, the re-check and the offer's decision
// belong to the report, so they happen once per report.
const entered = new WeakSet<readonly FixOutcome[]>();
const offerShown = new WeakMap<readonly FixOutcome[], { show: boolean; at: number }>();

/** Whether the weekly clean-up is offered for this report, decided once when its screen opens. */
function decideOffer(outcomes: readonly FixOutcome[], now: number): { show: boolean; at: number } {
  let known = offerShown.get(outcomes);
  if (!known) {
    const p = prefsStore.getState();
    known = { show: !p.autopilot && now >= p.autopilotOfferUntil, at: now };
    offerShown.set(outcomes, known);
  }
  return known;
}

type UndoState = 'idle' | 'running' | 'undone' | 'failed';

function OutcomeRow({ o, state, onUndo }: { o: FixOutcome; state: UndoState; onUndo: (row: Element | null) => void }) {
  const t = useT();
  if (!applied(o)) {
    return <ChangeRow tone="failed" title={t(`recipe.${o.recipe_id}.failed`)} body={t(o.still_there ? 'done.still_there' : 'done.nothing_changed')} />;
  }
  const count = o.changed.length;
  const doneText = (freed: number) => t(`recipe.${o.recipe_id}.done`, { count, freed: Math.round(freed) });
  // Only freed space is worth counting up; any other title is plain text.
  const title = o.freed_bytes ? <CountUp value={o.freed_bytes} format={doneText} /> : doneText(0);
  if (state === 'undone') return <ChangeRow tone="undone" title={title} body={t('done.undone')} />;
  const changed = changeText(o.changed);
  const notDone = o.not_done.length > 0 ? t('done.not_done', { names: changeText(o.not_done) }) : '';
  const body = changed && notDone ? `${changed}. ${notDone}` : changed || notDone;
  const note = state === 'failed' ? t('done.undo_error') : t(`recipe.${o.recipe_id}.note`, { count });
  return (
    <ChangeRow
      tone="ok"
      title={title}
      body={body}
      note={note}
      action={
        o.undoable ? (
          <Button variant="secondary" busy={state === 'running'} disabled={state === 'running'} onClick={(e) => onUndo(changeRowOf(e.currentTarget))}>
            {t(state === 'running' ? 'done.undoing' : 'done.undo')}
          </Button>
        ) : undefined
      }
    />
  );
}

function AutopilotOffer() {
  const t = useT();
  const on = prefsStore((s) => s.autopilot);
  return (
    <Card title={t('done.autopilot_title')} className="autopilot-offer">
      <p>{t(on ? 'done.autopilot_is_on' : 'done.autopilot_body')}</p>
      {!on && (
        <Button variant="secondary" onClick={() => prefsStore.getState().set({ autopilot: true })}>
          {t('done.autopilot_on')}
        </Button>
      )}
    </Card>
  );
}

type Props = { outcomes: FixOutcome[]; restorePoint: boolean };

// A new round of fixes can arrive while the screen is open; its rows start
// fresh instead of inheriting the undo states of the last round's rows.
const reportIds = new WeakMap<readonly FixOutcome[], number>();
let lastReportId = 0;
function reportId(outcomes: readonly FixOutcome[]): number {
  let id = reportIds.get(outcomes);
  if (id === undefined) reportIds.set(outcomes, (id = ++lastReportId));
  return id;
}

export function DoneView(props: Props) {
  return <DoneReport key={reportId(props.outcomes)} {...props} />;
}

function DoneReport({ outcomes, restorePoint }: Props) {
  const t = useT();
  const [undo, setUndo] = useState<Record<number, UndoState>>({});
  const [openedAt] = useState(() => Date.now());
  const title = doneTitle(outcomes);
  const some = title.ok > 0;
  const all = some && title.ok === title.total;
  const cleaned = outcomes.some((o) => applied(o) && o.recipe_id === 'free_disk_space');
  const offer = cleaned ? decideOffer(outcomes, openedAt) : null;
  const restart = outcomes.some((o) => applied(o) && restartAfterRecipes.includes(o.recipe_id));

  useEffect(() => {
    if (entered.has(outcomes)) return;
    entered.add(outcomes);
    playSound(some ? 'success' : 'error');
    if (!heldReportIsSample()) void recheckAreas(outcomes.filter(applied).map((o) => o.recipe_id));
  }, [outcomes, some]);

  const offerAt = offer?.show ? offer.at : null;
  useEffect(() => {
    if (offerAt !== null) prefsStore.getState().set({ autopilotOfferUntil: offerAt + OFFER_EVERY_MS });
  }, [offerAt]);

  const runUndo = async (i: number, o: FixOutcome, row: Element | null) => {
    if (o.entry_id === null) return;
    setUndo((u) => ({ ...u, [i]: 'running' }));
    try {
      await undoFix(o.entry_id);
      playSound('undo');
      if (!heldReportIsSample()) void recheckAreas([o.recipe_id]);
      setUndo((u) => ({ ...u, [i]: 'undone' }));
      // The row now says it was undone; said only when focus is not on it.
      announceUnlessFocused(t('history.undone_named', { what: t(`recipe.${o.recipe_id}.done`, { count: o.changed.length, freed: o.freed_bytes ?? 0 }) }), () => row);
    } catch {
      playSound('error');
      setUndo((u) => ({ ...u, [i]: 'failed' }));
      announce(t('done.undo_error'));
    }
  };

  return (
    <div className="done">
      <div className="hero">
        {some && <SuccessMark />}
        <h1>{t(title.key, { ok: title.ok, total: title.total })}</h1>
        {all && <p className="lead">{outcomes.some((o) => !o.checked) ? t('done.lead_try') : t('done.lead_all', { count: title.total })}</p>}
        {outcomes.some((o) => o.undoable) && <p className="hint">{t('done.history_hint')}</p>}
        <div className="row">
          <Button onClick={() => navStore.getState().go('home')}>{t('done.home')}</Button>
        </div>
        {restart && <RestartConfirm onRestart={() => void restartComputer().catch(() => playSound('error'))} />}
      </div>
      <Card title={t('done.changed')}>
        {outcomes.map((o, i) => (
          <OutcomeRow key={i} o={o} state={undo[i] ?? 'idle'} onUndo={(row) => void runUndo(i, o, row)} />
        ))}
      </Card>
      {some && !isMac() && <p className="hint">{t(restorePoint ? 'done.restore_point' : 'done.no_restore_point')}</p>}
      {offer ? offer.show && <AutopilotOffer /> : some && <FamilyOffer />}
    </div>
  );
}
