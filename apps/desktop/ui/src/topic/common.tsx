// Pieces every topic result section shares: the header, plain information
// cards, the details of findings, and the one way a card sends a fix.

import { useState, type ReactNode } from 'react';
import { defenderScan, openSystemPage, restartApp, type FixRequest, type TopicReport } from '../bridge/commands';
import { applyFixes } from '../checks/fixes';
import { isKnownApp } from '../checks/apps';
import { findingTitle, type Finding } from '../checks/topics';
import { useT } from '../i18n/useT';
import { isMac } from '../platform';
import { playSound } from '../sound';
import { navStore } from '../store/nav';
import { prefsStore } from '../store/prefs';
import { announce } from '../ui/question';
import { BackButton, Button, Card } from '../ui/widgets';

export type Report = TopicReport;

export const browserNames: Record<string, string> = {
  chrome: 'Chrome',
  edge: 'Edge',
  brave: 'Brave',
  opera: 'Opera',
  firefox: 'Firefox',
  safari: 'Safari',
};
export const browserName = (id: string) => browserNames[id] ?? id;

export function undoKind(findingId: string): 'clean' | 'undo' | 'none' {
  if (findingId === 'disk_low' || findingId === 'junk_files') return 'clean';
  if (findingId === 'startup_many' || findingId === 'notify_sites') return 'undo';
  return 'none';
}

export function TopicHeader({
  hue,
  full,
  title,
  lead,
  onBack,
  action,
}: {
  hue: 'disk' | 'slow' | 'adware' | 'all';
  full: boolean;
  title: ReactNode;
  lead?: ReactNode;
  onBack?: () => void;
  action?: ReactNode;
}) {
  return (
    <header className={`topic-header hue-${hue}`}>
      {full && <BackButton onClick={onBack} />}
      <div className="topic-header-row">
        {full ? <h1>{title}</h1> : <h2>{title}</h2>}
        {action}
      </div>
      {lead !== undefined && <p className="lead">{lead}</p>}
    </header>
  );
}

export function InfoCard({ icon, title, body, actions }: { icon?: ReactNode; title: ReactNode; body?: ReactNode; actions?: ReactNode }) {
  return (
    <Card className="info-card" title={title}>
      {icon}
      {body !== undefined && <p>{body}</p>}
      {actions !== undefined && <div className="row">{actions}</div>}
    </Card>
  );
}

export function DetailsToggle({ children }: { children: ReactNode }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  return (
    <div className="details">
      <Button variant="ghost" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {t('details.toggle')}
      </Button>
      {open && <div className="details-body">{children}</div>}
    </div>
  );
}

/** The findings' details, inside their own toggle; nothing when no finding has any. */
export function FindingDetails({ findings }: { findings: Finding[] }) {
  if (!findings.some(hasDetails)) return null;
  return (
    <DetailsToggle>
      <FindingDetailsList findings={findings} />
    </DetailsToggle>
  );
}

const hasDetails = (f: Finding) => (f.severity as string) !== 'info';

/** The findings' details without a toggle, for a section that shows them with details of its own. */
export function FindingDetailsList({ findings }: { findings: Finding[] }) {
  const t = useT();
  return (
    <>
      {findings.filter(hasDetails).map((f) => (
        <dl key={f.id} className="finding-details">
          <dt className="finding-title">{findingTitle(f)}</dt>
          <dd>
            <strong>{t('details.serious')}</strong> {t(`details.severity.${f.severity}`)}
          </dd>
          <dd>
            <strong>{t('details.if_nothing')}</strong> {t(`finding.${f.id}.if_nothing`, f.args)}
          </dd>
          <dd>
            <strong>{t('details.kolvex')}</strong> {t(`finding.${f.id}.action`, f.args)}
          </dd>
          <dd>
            <strong>{t('details.undo')}</strong> {t(`details.undo_kind.${undoKind(f.id)}`)}
          </dd>
        </dl>
      ))}
    </>
  );
}

/**
 * Sends a card's fix. A thrown error plays the error tone and leaves the
 * card's choices as they were; `accept` decides whether an answer counts.
 */
export function useFix() {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const send = async (requests: FixRequest[], accept: (reply: Awaited<ReturnType<typeof applyFixes>>) => boolean = () => true) => {
    setBusy(true);
    setFailed(false);
    try {
      const reply = await applyFixes(requests);
      if (!accept(reply)) {
        setFailed(true);
        return false;
      }
      navStore.getState().showDone(reply);
      return true;
    } catch {
      playSound('error');
      setFailed(true);
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { busy, failed, send };
}

export const anyOk = (reply: { outcomes: { ok: boolean }[] }) => reply.outcomes.some((o) => o.ok);

/** What a card says under its button when its fix could not be sent. */
export function FixFailed({ failed }: { failed: boolean }) {
  const t = useT();
  if (!failed) return null;
  return (
    <p className="error" role="alert">
      {t('results.fix_error')}
    </p>
  );
}

export function OpenPage({ page, variant = 'ghost' }: { page: string; variant?: 'primary' | 'secondary' | 'ghost' }) {
  const t = useT();
  return (
    <Button variant={variant} onClick={() => void openSystemPage(page).catch(() => {})}>
      {t(`results.open.${page}`)}
    </Button>
  );
}

export function needsSafariAccess(report: Pick<Report, 'browsers'>): boolean {
  return (report.browsers ?? []).some((p) => p.browser === 'safari' && p.limited);
}

export function SafariAccessCard({ report }: { report: Pick<Report, 'browsers'> }) {
  const t = useT();
  const done = prefsStore((s) => s.safariAskDone);
  const [opened, setOpened] = useState(false);
  if (done || !needsSafariAccess(report)) return null;
  return (
    <Card className="safari-access">
      <div className="card-head">
        <h2 className="card-title">{t('safari_access.title')}</h2>
        <Button variant="ghost" onClick={() => prefsStore.getState().set({ safariAskDone: true })}>
          {t('safari_access.later')}
        </Button>
      </div>
      {opened ? (
        <>
          <p>{t('safari_access.restart_body')}</p>
          <Button onClick={() => void restartApp().catch(() => {})}>{t('safari_access.restart')}</Button>
        </>
      ) : (
        <>
          <p>{t('safari_access.body')}</p>
          <Button
            onClick={() => {
              void openSystemPage('full_disk_access').catch(() => {});
              setOpened(true);
            }}
          >
            {t('safari_access.allow')}
          </Button>
        </>
      )}
    </Card>
  );
}

type DefenderState = 'idle' | 'busy' | 'clean' | 'threats' | 'error';

export function DefenderScanCard() {
  const t = useT();
  const [state, setState] = useState<DefenderState>('idle');
  if (isMac()) return null;
  const run = async () => {
    setState('busy');
    try {
      setState((await defenderScan()) ? 'threats' : 'clean');
    } catch {
      setState('error');
    }
  };
  return (
    <Card title={t('defender.title')}>
      <p>{t(`defender.${state}`)}</p>
      <div className="row">
        <Button busy={state === 'busy'} disabled={state === 'busy'} onClick={() => void run()}>
          {state === 'busy' ? t('defender.running') : t('defender.start')}
        </Button>
        {(state === 'threats' || state === 'error') && <OpenPage page="windows_security" />}
      </div>
    </Card>
  );
}

export function unknownNewApps(report: Pick<Report, 'new_apps'>, known: readonly string[]) {
  return (report.new_apps ?? []).filter((a) => !isKnownApp(a.name, known));
}

/**
 * `onNoted` runs as the owner says they know the apps, so the full check can
 * keep this card's row, and with it the line that replaces the card, where
 * the owner is. The line is said through the announcer.
 */
export function NewAppsCard({ report, onNoted }: { report: Pick<Report, 'new_apps'>; onNoted?: () => void }) {
  const t = useT();
  const known = prefsStore((s) => s.knownApps);
  const [apps] = useState(() => unknownNewApps(report, known));
  const [noted, setNoted] = useState(false);
  if (apps.length === 0) return null;
  const count = apps.length;
  if (noted) return <p className="hint">{t('topic.all.new_apps.noted', { count })}</p>;
  const names = apps
    .slice(0, 3)
    .map((a) => a.name)
    .join(', ');
  return (
    <InfoCard
      title={t('topic.all.new_apps.title', { count, names })}
      body={t('topic.all.new_apps.body', { count })}
      actions={
        <>
          <Button
            onClick={() => {
              onNoted?.();
              prefsStore.getState().set({ knownApps: [...prefsStore.getState().knownApps, ...apps.map((a) => a.name)] });
              setNoted(true);
              announce(t('topic.all.new_apps.noted', { count }));
            }}
          >
            {t('topic.all.new_apps.mine', { count })}
          </Button>
          <Button variant="ghost" onClick={() => void openSystemPage('installed_apps').catch(() => {})}>
            {t('topic.all.new_apps.remove')}
          </Button>
        </>
      }
    />
  );
}
