// The family's smaller cards: joining with a code, getting a code for a new
// computer, and the leave card.

import { useEffect, useId, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useT } from '../i18n/useT';
import { currentLanguage } from '../i18n';
import { formatWithClock } from '../i18n/clock';
import { accountStore } from '../account/account';
import { runTopicCheck } from '../checks/run';
import { BOX_MAX, clearDraft, setDraft, useDraftText } from '../store/drafts';
import { navStore } from '../store/nav';
import { prefsStore } from '../store/prefs';
import { countEvent } from '../usage';
import { Button, Card, SwitchRow } from '../ui/widgets';
import { Question, announce, useQuestion } from '../ui/question';
import { answerSeen, familyOutbox, sendForAnswer, settled } from './outbox';
import { ensureFamilyName, createInvite, joinFamily, joinUrl, leaveFamily, refreshFamily, reportFamily, type FamilyComputer, type JoinResult } from './family';
import { realReport, shareCurrent } from './background';
import { JOIN_CODE_DRAFT } from './joinLink';

export const dashed = (code: string) => (code.length === 8 ? `${code.slice(0, 4)}-${code.slice(4)}` : code);

export function formatWhen(iso: string): string {
  const at = Date.parse(iso);
  if (!Number.isFinite(at)) return '';
  try {
    return formatWithClock(at, currentLanguage(), { day: 'numeric', month: 'long' });
  } catch {
    return new Date(at).toLocaleString();
  }
}

const JOIN_MAX = BOX_MAX[JOIN_CODE_DRAFT];

/**
 * Joins with the code as typed and, once in, shares this computer's check
 * as the owner chose; the family is read again at the end.
 */
async function joinWith(typed: string, share: boolean): Promise<JoinResult> {
  const r = await joinFamily(typed);
  if (r !== 'ok') return r;
  navStore.setState({ familyJoin: null, familyJoinRetry: false });
  clearDraft(JOIN_CODE_DRAFT, typed);
  countEvent('family_join');
  prefsStore.getState().set({ familyShare: share });
  if (share) {
    await ensureFamilyName();
    if (realReport()) await shareCurrent();
    else {
      try {
        const report = await runTopicCheck('all');
        if (!report.demo) await reportFamily(prefsStore.getState().familyName, report.findings);
      } catch {
        // Sharing catches up after the next check.
      }
    }
  }
  await refreshFamily().catch(() => null);
  return 'ok';
}

export function JoinForm({ hasFamily }: { hasFamily: boolean }) {
  const t = useT();
  const pending = useStore(navStore, (s) => s.familyJoin);
  const typedCode = useDraftText(JOIN_CODE_DRAFT);
  const code = typedCode ?? (pending ? dashed(pending) : '');
  const setCode = (v: string) => setDraft(JOIN_CODE_DRAFT, v);
  const [share, setShare] = useState(true);
  const name = useStore(prefsStore, (s) => s.familyName);
  // The join runs outside the card, so leaving Family and coming back while
  // it is on its way cannot send it again, and its answer shows on return.
  const busy = useStore(familyOutbox, (s) => s.busy.includes('join'));
  const result = useStore(familyOutbox, (s) => s.answers.join ?? null);
  useEffect(() => () => answerSeen('join'), []);
  const codeId = useId();
  const nameId = useId();

  const join = (typed = code) =>
    void sendForAnswer('join', () => joinWith(typed, share), 'failed').then((r) => {
      if (r === 'ok') settled(t('family.joined.title'));
    });

  // Back from signing in for this very code: join without a second press.
  const retried = useRef(false);
  useEffect(() => {
    if (retried.current) return;
    retried.current = true;
    if (!navStore.getState().familyJoinRetry || code.trim() === '') return;
    // Tried once: a retry that fails is not sent again by coming back.
    navStore.setState({ familyJoinRetry: false });
    join(code);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const signIn = () => {
    const bare = code.toUpperCase().replace(/[^A-Z0-9]/g, '');
    navStore.setState({ familyJoin: bare, familyJoinRetry: true });
    navStore.getState().go('signin');
  };

  const typed = code.trim() !== '';
  return (
    <Card className="family-join" title={t(hasFamily ? 'family.join.title_more' : 'family.join.title')}>
      {!typed && <p className="hint">{t('family.join.body')}</p>}
      <label htmlFor={codeId}>{t('family.join.code')}</label>
      <input
        id={codeId}
        value={code}
        maxLength={JOIN_MAX}
        placeholder="ABCD-2345"
        autoCapitalize="characters"
        onChange={(e) => setCode(e.target.value.toUpperCase().slice(0, JOIN_MAX))}
      />
      {pending && code === dashed(pending) && <p className="hint">{t('family.join.from_link')}</p>}
      {typed && (
        <>
          <SwitchRow label={t('family.join.share')} checked={share} onChange={setShare} />
          {share && (
            <>
              <label htmlFor={nameId}>{t('family.here.name')}</label>
              <input
                id={nameId}
                value={name}
                maxLength={40}
                placeholder={t('family.here.name_hint')}
                onChange={(e) => prefsStore.getState().set({ familyName: e.target.value })}
              />
            </>
          )}
        </>
      )}
      {result && result !== 'ok' && result !== 'sign_in' && (
        <p className="error" role="alert">
          {t(`family.join.${result}`)}
        </p>
      )}
      {result === 'sign_in' && (
        <>
          <p className="error" role="alert">
            {t('family.join.sign_in')}
          </p>
          <Button variant="secondary" onClick={signIn}>
            {t('family.join.sign_in_button')}
          </Button>
        </>
      )}
      <div className="row">
        <Button disabled={busy || !typed} busy={busy} onClick={() => join()}>
          {t('family.join.button')}
        </Button>
      </div>
    </Card>
  );
}

export function InviteCard() {
  const t = useT();
  const signedIn = useStore(accountStore, (s) => s.signedIn);
  // Asked for outside the card: one code however often the owner leaves and comes back meanwhile.
  const busy = useStore(familyOutbox, (s) => s.busy.includes('invite'));
  const result = useStore(familyOutbox, (s) => s.answers.invite ?? null);
  useEffect(() => () => answerSeen('invite'), []);
  const [copied, setCopied] = useState(false);
  const needSignIn = signedIn === false || result === 'sign_in';
  const code = result !== null && typeof result === 'object' ? result.code : null;
  // A code found on coming back was seen; one that arrives now is new.
  const seen = useRef(code);

  // A new code shows above the button that asked for it, which keeps focus
  // while it waits: the code is said once, wherever the owner is on the screen.
  useEffect(() => {
    if (code === seen.current) return;
    seen.current = code;
    if (code !== null) announce(dashed(code));
  }, [code]);

  const get = () => {
    setCopied(false);
    void sendForAnswer('invite', createInvite, 'failed');
  };
  const copy = async (code: string) => {
    try {
      await navigator.clipboard.writeText(joinUrl(code));
      setCopied(true);
    } catch {
      // A clipboard that refuses leaves the code on screen to read out.
    }
  };

  return (
    <Card className="family-invite" title={t('family.invite.title')}>
      <p className="hint">{t('family.invite.body')}</p>
      {needSignIn ? (
        <>
          <p>{t('family.invite.sign_in')}</p>
          <Button onClick={() => navStore.getState().go('signin')}>{t('family.join.sign_in_button')}</Button>
        </>
      ) : (
        <>
          {result !== null && typeof result === 'object' && (
            <div className="family-code">
              <p className="code">{dashed(result.code)}</p>
              <p className="hint">{t('family.invite.hint', { until: formatWhen(result.expires) })}</p>
              <p className="hint">{t('family.invite.link_hint')}</p>
              <Button variant="secondary" onClick={() => void copy(result.code)}>
                {copied ? t('family.invite.copied') : t('family.invite.copy')}
              </Button>
            </div>
          )}
          {(result === 'failed' || result === 'full') && (
            <p className="error" role="alert">
              {t(`family.invite.${result}`)}
            </p>
          )}
          <div className="row">
            <Button disabled={busy} busy={busy} onClick={get}>
              {t('family.invite.button')}
            </Button>
          </div>
        </>
      )}
    </Card>
  );
}

type LeaveKind = 'watch' | 'joined' | 'linked';

export function leaveKind(list: readonly FamilyComputer[]): LeaveKind | null {
  if (list.some((c) => c.watch)) return 'watch';
  if (list.some((c) => c.here && c.joined)) return 'joined';
  if (list.some((c) => c.linked)) return 'linked';
  return null;
}

async function leaveAndRefresh(): Promise<boolean> {
  if (!(await leaveFamily())) return false;
  await refreshFamily().catch(() => null);
  return true;
}

export function LeaveCard({ kind }: { kind: LeaveKind }) {
  const t = useT();
  const question = useQuestion();
  // Sent from outside the card, so coming back while it is on its way finds it busy, not ready to send again.
  const busy = useStore(familyOutbox, (s) => s.busy.includes('leave'));
  const failed = useStore(familyOutbox, (s) => s.answers.leave === false);
  useEffect(() => () => answerSeen('leave'), []);
  const action = kind === 'watch' ? 'stop' : 'leave';
  const leave = async () => {
    const left = await sendForAnswer('leave', leaveAndRefresh, false);
    if (left !== null) question.close();
    if (left) settled(t('family.left'));
  };
  return (
    <Card className="family-leave" title={t(`family.${kind}.title`)}>
      <p className="hint">{t(`family.${kind}.body`)}</p>
      {question.asking ? (
        <Question className="family-leave-confirm" text={t(`family.${kind}.confirm`)} onCancel={question.cancel} locked={busy}>
          <div className="row">
            <Button variant="secondary" disabled={busy} onClick={question.cancel}>
              {t('signin.back')}
            </Button>
            <Button disabled={busy} busy={busy} onClick={() => void leave()}>
              {t(kind === 'watch' ? 'family.watch.stop_yes' : `family.${kind}.leave`)}
            </Button>
          </div>
        </Question>
      ) : (
        <Button ref={question.opener} variant="secondary" disabled={busy} busy={busy} onClick={question.ask}>
          {t(`family.${kind}.${action}`)}
        </Button>
      )}
      {failed && (
        <p className="error" role="alert">
          {t('family.joined.failed')}
        </p>
      )}
    </Card>
  );
}
