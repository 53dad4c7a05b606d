// The family screen: the other computers with how they are doing, this
// computer's sharing, asking the family for help, and the code cards.

import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useT } from '../i18n/useT';
import { t as translate } from '../i18n';
import { BOX_MAX, clearDraft, useDraft } from '../store/drafts';
import { navStore } from '../store/nav';
import { prefsStore } from '../store/prefs';
import { announce } from '../ui/question';
import { Button, Card, SwitchRow, Waiting } from '../ui/widgets';
import {
  answerHelp,
  askHelp,
  daysStale,
  displayName,
  ensureFamilyName,
  familyListStore,
  familyState,
  openHelp,
  refreshFamily,
  rowLine,
  stopSharing,
  suggestFix,
  type FamilyComputer,
  type HelpRequest,
  type SharedFinding,
} from './family';
import { realReport, shareCurrent } from './background';
import { InviteCard, JoinForm, LeaveCard, formatWhen, leaveKind } from './cards';
import { ASK_KEY, answerSeen, askOnce, familyOutbox, familyScreenOpen, familySettled, markSuggested, sendOnce, suggestedKey } from './outbox';
import './family.css';

export const SCREEN_REFRESH_MS = 15_000;
const NAME_MAX = 40;
const TOPICS = ['internet', 'print', 'sound', 'slow', 'disk', 'adware'];

const stateTone = { fine: 'ok', look: 'warn', unknown: 'unknown' } as const;

/** The help request being written, and what it is about ('' for something else). */
export const HELP_TEXT_DRAFT = 'family.help.text';
export const HELP_CHOICE_DRAFT = 'family.help.choice';
const HELP_MAX = BOX_MAX[HELP_TEXT_DRAFT];

/**
 * Focus for the outcome of something sent from the pane. The button pressed
 * often gives way to what it started ("You said you'll call." in place of
 * "I'll call"); focus then goes to the element marked data-outcome with the
 * given name once the answer is back, else to the pane's heading, so it stays
 * in the pane. Only a pane that is still open moves focus: an owner who left
 * and came back meanwhile has put focus somewhere of their own.
 *
 * The outcome is also said, unless focus landed on a line that says the
 * very words: a screen reader reads the focused line, and would say it twice.
 */
function useOutcomeFocus() {
  const wanted = useRef<{ name: string; said: string } | null>(null);
  const open = useRef(true);
  const [asked, setAsked] = useState(0);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);
  useLayoutEffect(() => {
    const want = wanted.current;
    if (want === null) return;
    wanted.current = null;
    const pane = document.querySelector<HTMLElement>('.family-pane');
    const line = pane?.querySelector<HTMLElement>(`[data-outcome="${want.name}"]`) ?? null;
    const el = line ?? pane?.querySelector<HTMLElement>('h2');
    if (el) {
      if (!el.hasAttribute('tabindex')) el.tabIndex = -1;
      el.focus();
    }
    if (!(line && document.activeElement === line && line.textContent?.trim() === want.said)) announce(want.said);
  }, [asked]);
  return (name: string, said: string) => {
    if (!open.current) {
      announce(said);
      return;
    }
    wanted.current = { name, said };
    setAsked((n) => n + 1);
  };
}

/**
 * Focus for a form that takes the place of the button that opened it: its
 * first field (in a group of choices, the chosen one, where Tab would land),
 * else, with nothing to fill in, the pane's heading; never the whole pane,
 * which a screen reader reads as one long text.
 */
function useFieldFocus() {
  const [asked, setAsked] = useState(0);
  useLayoutEffect(() => {
    if (asked === 0) return;
    const pane = document.querySelector<HTMLElement>('.family-pane');
    const el =
      pane?.querySelector<HTMLElement>('fieldset input:checked') ?? pane?.querySelector<HTMLElement>('input, textarea, select') ?? pane?.querySelector<HTMLElement>('h2');
    if (!el) return;
    if (el.tagName === 'H2' && !el.hasAttribute('tabindex')) el.tabIndex = -1;
    el.focus();
  }, [asked]);
  return () => setAsked((n) => n + 1);
}

function sharedTitle(f: { id: string; args: Record<string, unknown> }): string {
  const count = typeof f.args.count === 'number' ? f.args.count : 1;
  return translate(`finding.${f.id}.title`, { ...f.args, count });
}

/** What a help request is about: its finding's or topic's title, else its text. */
function helpSubject(h: HelpRequest, mine: readonly SharedFinding[] = []): string | null {
  if (!h.finding) return null;
  if (h.finding.startsWith('topic:')) return translate(`home.tiles.${h.finding.slice(6)}.title`);
  const f = mine.find((x) => x.id === h.finding);
  return sharedTitle({ id: h.finding, args: f?.args ?? {} });
}

/** Refreshes on opening, every 15 s while the page is visible, and on focus. */
function useScreenRefresh() {
  useEffect(() => {
    void refreshFamily();
    const timer = setInterval(() => {
      if (document.visibilityState !== 'hidden') void refreshFamily();
    }, SCREEN_REFRESH_MS);
    const onFocus = () => void refreshFamily();
    window.addEventListener('focus', onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, []);
}

export function firstPane(list: readonly FamilyComputer[], ask: string | null, now = Date.now()): string {
  const others = list.filter((c) => !c.here);
  if (ask && (['here', 'add', 'join', 'ask'].includes(ask) || others.some((c) => c.id === ask))) return ask;
  return others.find((c) => familyState(c, now) === 'look')?.id ?? others[0]?.id ?? 'add';
}

/**
 * After a join or a leave the screen is drawn anew around the family as it
 * now is. Focus goes where the owner goes on from: in a family, the
 * computer chosen in its list; out of one, the first card, which offers a
 * code. The outcome is said once; neither place says it.
 */
function useSettledFocus() {
  const said = useStore(familySettled, (s) => s.said);
  useEffect(familyScreenOpen, []);
  useLayoutEffect(() => {
    if (said === null) return;
    familySettled.setState({ said: null });
    const screen = document.querySelector<HTMLElement>('.family-screen');
    const el = screen?.querySelector<HTMLElement>('.family-grid nav [aria-current]') ?? screen?.querySelector<HTMLElement>('.card-title');
    if (el) {
      if (el.tagName === 'H2' && !el.hasAttribute('tabindex')) el.tabIndex = -1;
      el.focus();
    }
    announce(said);
  }, [said]);
}

export function FamilyScreen() {
  const t = useT();
  const list = useStore(familyListStore, (s) => s.list);
  useScreenRefresh();
  useSettledFocus();

  let body;
  if (list === undefined) body = <Waiting text={t('family.title')} />;
  else if (list === null) {
    body = (
      <div className="family-cards">
        <JoinForm hasFamily={false} />
        <InviteCard />
      </div>
    );
  } else if (list.every((c) => c.here) && !list.some((c) => c.joined)) {
    body = (
      <div className="family-cards">
        <InviteCard />
        <JoinForm hasFamily />
      </div>
    );
  } else body = <FamilyGrid list={list} />;

  return (
    <div className="family-screen">
      <h1>{t('family.title')}</h1>
      <p className="lead">{t('family.lead')}</p>
      {body}
    </div>
  );
}

function FamilyGrid({ list }: { list: FamilyComputer[] }) {
  const t = useT();
  const ask = useStore(navStore, (s) => s.familyAsk);
  const names = useStore(prefsStore, (s) => s.familyNames);
  const share = useStore(prefsStore, (s) => s.familyShare);
  const [pane, setPane] = useState(() => firstPane(list, ask));
  // A deep link or a notice may ask for another pane while the screen is open.
  const [askedFor, setAskedFor] = useState(ask);
  if (ask !== askedFor) {
    setAskedFor(ask);
    setPane(firstPane(list, ask));
  }
  const others = list.filter((c) => !c.here);
  const chosen = others.find((c) => c.id === pane);
  const focusField = useFieldFocus();
  const openAsk = () => {
    setPane('ask');
    focusField();
  };

  let content;
  if (chosen) content = <ComputerPane key={chosen.id} c={chosen} list={list} />;
  else if (pane === 'here') content = <HerePane list={list} onAsk={openAsk} />;
  else if (pane === 'ask') content = <AskPane list={list} />;
  else if (pane === 'join') content = <JoinForm hasFamily />;
  else content = <InviteCard />;

  const row = (id: string, label: string, line: string, dot?: string) => (
    <li key={id}>
      <button type="button" className={pane === id ? 'family-row active' : 'family-row'} aria-current={pane === id || undefined} onClick={() => setPane(id)}>
        <span className={dot ? `dot dot-${dot}` : 'dot none'} aria-hidden="true" />
        <span className="family-row-name">{label}</span>
        <span className="hint">{line}</span>
      </button>
    </li>
  );

  return (
    <div className="family-grid">
      <nav aria-label={t('family.list_label')}>
        <ul className="rows">
          {others.map((c) => row(c.id, displayName(c, list, names), rowLine(c), stateTone[familyState(c)]))}
          {row('here', t('family.this_computer'), t(share ? 'family.row.shared' : 'family.row.private'))}
          {row('add', t('family.add'), '')}
        </ul>
      </nav>
      {/* Focus lost with a button that gave way stays in the pane. */}
      <div className="family-pane" data-focus-holder="">
        {content}
      </div>
    </div>
  );
}

function ComputerPane({ c, list }: { c: FamilyComputer; list: FamilyComputer[] }) {
  const t = useT();
  const names = useStore(prefsStore, (s) => s.familyNames);
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState(names[c.id] ?? '');
  const [how, setHow] = useState(false);
  // What this pane sends lives outside it, so leaving Family and coming back
  // while it is on its way cannot send it a second time.
  const suggested = useStore(familyOutbox, (s) => s.suggested);
  const failed = useStore(familyOutbox, (s) => s.failed[c.id] ?? null);
  const busy = useStore(familyOutbox, (s) => s.busy.includes(c.id));
  const nameId = useId();
  const help = openHelp(c).at(-1);
  const stale = daysStale(c);

  const saveName = () => {
    const v = Array.from(draft.trim()).slice(0, NAME_MAX).join('');
    const next = { ...prefsStore.getState().familyNames };
    if (v === '') delete next[c.id];
    else next[c.id] = v;
    prefsStore.getState().set({ familyNames: next });
    setRenaming(false);
  };

  const focusOutcome = useOutcomeFocus();
  // A failure shows in the pane as an alert saying what failed; a success
  // is heard once, and focus goes to what took the pressed button's place.
  const act = async (job: () => Promise<boolean>, failedText: string, said: string, focus: string) => {
    if (!(await sendOnce(c.id, job, failedText))) return;
    focusOutcome(focus, said);
  };
  const suggest = (finding: string) =>
    void act(
      async () => {
        const ok = await suggestFix(c.id, finding);
        if (ok) markSuggested(c.id, finding);
        return ok;
      },
      'family.failed',
      t('family.state.waiting'),
      `suggested:${finding}`,
    );

  const suggestionState = (f: SharedFinding) => {
    const mine = c.suggestions.filter((s) => s.finding === f.id).sort((a, b) => Date.parse(a.at) - Date.parse(b.at));
    const latest = mine.at(-1);
    if (suggested.includes(suggestedKey(c.id, f.id)) || latest?.state === 'waiting')
      return (
        <p className="hint" data-outcome={`suggested:${f.id}`}>
          {t('family.state.waiting')}
        </p>
      );
    if (!f.recipe) return <p className="hint">{t('family.no_fix')}</p>;
    return (
      <>
        {latest && <p className="hint">{t(`family.state.${latest.state}`)}</p>}
        <Button variant="secondary" disabled={busy} onClick={() => suggest(f.id)}>
          {t('family.suggest')}
        </Button>
      </>
    );
  };

  return (
    <Card className="family-computer">
      <div className="row">
        <h2>{displayName(c, list, names)}</h2>
        <Button variant="ghost" onClick={() => setRenaming((r) => !r)}>
          {t('family.rename')}
        </Button>
      </div>
      {renaming && (
        <div>
          <label htmlFor={nameId}>{t('family.rename_label')}</label>
          <input id={nameId} value={draft} maxLength={NAME_MAX} onChange={(e) => setDraft(e.target.value)} onBlur={saveName} onKeyDown={(e) => e.key === 'Enter' && saveName()} />
          <p className="hint">{t('family.rename_hint')}</p>
        </div>
      )}
      {help && (
        <div className="family-help">
          <h3>{t('family.row.asks')}</h3>
          <p>{help.text || helpSubject(help, c.status?.findings)}</p>
          <div className="row">
            <Button disabled={busy} onClick={() => void act(() => answerHelp(help.id, 'done', c.id), 'family.help.done_failed', t('family.help.sorted'), 'sorted')}>
              {t('family.help.done')}
            </Button>
            {help.state === 'open' ? (
              <Button
                variant="secondary"
                disabled={busy}
                onClick={() => void act(() => answerHelp(help.id, 'call', c.id), 'family.help.call_failed', t('family.help.calling'), 'calling')}
              >
                {t('family.help.call')}
              </Button>
            ) : (
              <p className="hint" data-outcome="calling">
                {t('family.help.calling')}
              </p>
            )}
          </div>
        </div>
      )}
      {!c.status ? (
        <p>{t('family.not_shared')}</p>
      ) : (
        <>
          {stale === null && !help && <p className="hint">{t('family.checked', { when: formatWhen(c.status.checkedAt) })}</p>}
          {stale !== null && <p className="hint">{t('family.stale', { days: t('family.row.days', { count: stale }) })}</p>}
          {!how && (c.status.findings.length === 0 ? (
            <p>{t(stale !== null ? 'family.fine_then' : 'family.all_fine')}</p>
          ) : (
            <ul className="rows">
              {c.status.findings.map((f) => (
                <li key={f.id}>
                  <p>{sharedTitle(f)}</p>
                  {suggestionState(f)}
                </li>
              ))}
            </ul>
          ))}
        </>
      )}
      {failed && (
        <p className="error" role="alert">
          {t(failed)}
        </p>
      )}
      {!help && (
        <details open={how} onToggle={(e) => setHow((e.target as HTMLDetailsElement).open)}>
          <summary>{t('family.how')}</summary>
          {['suggest', 'hand', 'help', 'assistant'].map((k) => (
            <p key={k} className="hint">
              {t(`family.can.${k}`)}
            </p>
          ))}
        </details>
      )}
    </Card>
  );
}

function HerePane({ list, onAsk }: { list: FamilyComputer[]; onAsk: () => void }) {
  const t = useT();
  const share = useStore(prefsStore, (s) => s.familyShare);
  const name = useStore(prefsStore, (s) => s.familyName);
  const nameId = useId();
  const kind = leaveKind(list);

  useEffect(() => {
    if (prefsStore.getState().familyName.trim() === '') void ensureFamilyName();
  }, []);

  const setShare = (on: boolean) => {
    prefsStore.getState().set({ familyShare: on });
    if (on) {
      if (realReport()) void shareCurrent();
    } else void stopSharing();
  };

  return (
    <>
      {list.some((c) => !c.here) && (
        <div className="row">
          <Button onClick={onAsk}>{t('family.ask.open')}</Button>
        </div>
      )}
      <Card className="family-here" title={t('family.here.title')}>
        <SwitchRow label={t('family.here.share')} description={t('family.here.what')} checked={share} onChange={setShare} />
        <label htmlFor={nameId}>{t('family.here.name')}</label>
        <input
          id={nameId}
          value={name}
          maxLength={NAME_MAX}
          placeholder={t('family.here.name_hint')}
          onChange={(e) => prefsStore.getState().set({ familyName: e.target.value })}
          onBlur={() => {
            if (prefsStore.getState().familyShare) void shareCurrent();
          }}
        />
      </Card>
      {kind && <LeaveCard kind={kind} />}
    </>
  );
}

function AskPane({ list }: { list: FamilyComputer[] }) {
  const t = useT();
  const names = useStore(prefsStore, (s) => s.familyNames);
  const here = list.find((c) => c.here);
  const latest = here?.help.at(-1);
  const [again, setAgain] = useState(false);
  const focusField = useFieldFocus();
  // What is being written outlives the pane, and a send that fails keeps it.
  const [storedChoice, setChoice] = useDraft(HELP_CHOICE_DRAFT);
  const [text, setText] = useDraft(HELP_TEXT_DRAFT);
  const focusOutcome = useOutcomeFocus();
  // Sending and closing run outside the pane, one at a time, so they are sent
  // once however often the owner leaves and comes back meanwhile; an answer
  // that came while the owner was away shows on return, once.
  const busy = useStore(familyOutbox, (s) => s.busy.includes(ASK_KEY));
  const result = useStore(familyOutbox, (s) => s.answers.ask ?? null);
  const closeFailed = useStore(familyOutbox, (s) => s.failed[ASK_KEY] ?? null);
  useEffect(() => () => answerSeen('ask'), []);
  const textId = useId();
  const others = list.filter((c) => !c.here);
  const mine = here?.status?.findings ?? [];
  const reportFindings = (realReport()?.findings ?? []).map((f) => ({ id: f.id, args: f.args }));
  const findings = (reportFindings.length > 0 ? reportFindings : mine).slice(0, 2);

  const close = async (id: string) => {
    if (!(await sendOnce(ASK_KEY, () => answerHelp(id, 'closed'), 'family.help.done_failed'))) return;
    focusOutcome('closed', t('family.help.sorted'));
  };

  if (latest && (latest.state === 'open' || latest.state === 'call') && !again) {
    const by = others.find((c) => c.id === latest.by);
    return (
      <Card className="family-ask" title={t('family.ask.open')}>
        <p>{helpSubject(latest, mine) ?? latest.text}</p>
        <p className="hint" data-outcome="sent">
          {latest.state === 'call' && by ? t('family.ask.will_call', { who: displayName(by, list, names) }) : t('family.ask.waiting')}
        </p>
        {closeFailed && (
          <p className="error" role="alert">
            {t(closeFailed)}
          </p>
        )}
        <div className="row">
          <Button disabled={busy} onClick={() => void close(latest.id)}>
            {t('family.ask.close')}
          </Button>
          <Button
            variant="secondary"
            onClick={() => {
              setAgain(true);
              focusField();
            }}
          >
            {t('family.ask.open')}
          </Button>
        </div>
      </Card>
    );
  }

  const choices = [
    ...findings.map((f) => ({ value: f.id, label: sharedTitle(f) })),
    ...TOPICS.map((tp) => ({ value: `topic:${tp}`, label: t(`home.tiles.${tp}.title`) })),
  ].slice(0, 5);
  // A choice kept from before that the list no longer offers counts as something else.
  const choice = choices.some((c) => c.value === storedChoice) ? storedChoice : '';
  const other = choice === '';
  const send = async () => {
    const typed = text;
    const r = await askOnce(() => askHelp(other ? null : choice, typed.trim()));
    if (r !== 'ok') return;
    // Only what went out is forgotten: text typed meanwhile stays.
    if (clearDraft(HELP_TEXT_DRAFT, typed)) clearDraft(HELP_CHOICE_DRAFT);
    focusOutcome('sent', t('family.ask.sent'));
  };

  return (
    <Card className="family-ask" title={t('family.ask.open')}>
      <fieldset>
        <legend>{t('family.ask.what')}</legend>
        {[...choices, { value: '', label: t('family.ask.other') }].map((c, i) => (
          <label key={c.value || 'other'} className="choice">
            <input
              type="radio"
              name="family-ask"
              value={c.value}
              checked={choice === c.value}
              onChange={() => setChoice(c.value)}
              data-outcome={i === 0 ? 'closed' : undefined}
            />
            {c.label}
          </label>
        ))}
      </fieldset>
      <label htmlFor={textId}>{t('family.ask.text')}</label>
      <textarea id={textId} value={text} maxLength={HELP_MAX} placeholder={t('family.ask.text_hint')} onChange={(e) => setText(e.target.value)} />
      <p className="hint">{t('family.ask.who', { who: others.map((c) => displayName(c, list, names)).join(', ') })}</p>
      {/* A success is said through the page's announcer; a failure is an alert. */}
      {result && (
        <p className={result === 'ok' ? 'hint' : 'error'} role={result === 'ok' ? undefined : 'alert'} data-outcome="sent">
          {t(`family.ask.${result === 'ok' ? 'sent' : result}`)}
        </p>
      )}
      <div className="row">
        <Button disabled={busy || (other && text.trim() === '')} busy={busy} onClick={() => void send()}>
          {t('family.ask.send')}
        </Button>
      </div>
    </Card>
  );
}
