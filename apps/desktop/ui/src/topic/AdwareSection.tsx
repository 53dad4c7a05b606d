import { useRef, useState } from 'react';
import { runningBrowsers } from '../bridge/commands';
import { findingTitle, findingsLine, topicFindingIds, type Finding } from '../checks/topics';
import { dayWord } from '../i18n/days';
import { useT } from '../i18n/useT';
import { isMac } from '../platform';
import { Button, Card, Chip, Switch, useOpenOnFirstRow, type Tone } from '../ui/widgets';
import { Question, useQuestion } from '../ui/question';
import { anyOk, browserName, DefenderScanCard, FindingDetails, FixFailed, InfoCard, OpenPage, SafariAccessCard, TopicHeader, useFix, type Report } from './common';

type Profile = Report['browsers'][number];
type Extension = Profile['extensions'][number];
type SubView = { kind: 'browser'; key: string } | { kind: 'notify' } | { kind: 'recent' } | null;

export const isSuspectExtension = (e: Extension) => !e.from_store || e.by_other_program;
export const canTurnOffExtension = (browser: string) => ['chrome', 'edge', 'brave'].includes(browser) && !isMac();
const EXTENSION_PAGES = ['chrome', 'edge', 'safari'];
const RESET_PAGES = ['chrome', 'edge'];

export function extensionFlags(e: Extension): string[] {
  const flags: string[] = [];
  if (!e.from_store) flags.push('not_store');
  if (e.by_other_program) flags.push('other_program');
  if (e.all_sites) flags.push('all_sites');
  return flags.length > 0 ? flags : ['fine'];
}
const flagTone = (f: string): Tone => (f === 'fine' ? 'ok' : f === 'all_sites' ? 'info' : 'warn');

export function siteHost(origin: string): string {
  const at = origin.indexOf('://');
  const rest = at >= 0 ? origin.slice(at + 3) : origin;
  return rest.split(/[:/,]/)[0];
}

const profileKey = (p: Profile) => `${p.browser}|${p.profile}`;
const siteId = (p: Profile, origin: string) => `${p.browser}|${p.profile}|${origin}`;

export function profilesShown(report: Pick<Report, 'browsers' | 'findings'>, full: boolean): { considered: Profile[]; shown: Profile[] } {
  const has = (id: string) => report.findings.some((f) => f.id === id);
  const considered = (report.browsers ?? []).filter(
    (p) => full || (has('browser_extensions') && p.extensions.some(isSuspectExtension)) || (has('search_changed') && p.search_host !== null),
  );
  const shown = considered.filter((p) => p.search_host !== null || p.extensions.some(isSuspectExtension) || (p.limited && p.extensions.length > 0));
  return { considered, shown };
}

function ExtensionOffButton({ browser, ext }: { browser: string; ext: Extension }) {
  const t = useT();
  const fix = useFix();
  return (
    <span className="ext-off">
      <Button
        variant="secondary"
        aria-label={t('topic.adware.ext.turn_off_name', { name: ext.name })}
        busy={fix.busy}
        disabled={fix.busy}
        onClick={() => void fix.send([{ finding_id: 'browser_extensions', recipe_id: 'block_extensions', params: { items: [`${browser}|${ext.id}`] } }], anyOk)}
      >
        {fix.busy ? t('topic.adware.ext.turning_off') : t('topic.adware.ext.turn_off')}
      </Button>
      {fix.failed && (
        <span className="error" role="alert">
          {t('topic.adware.ext.turn_off_failed')}
        </span>
      )}
    </span>
  );
}

function BrowserCard({ profile, opened, onOpen }: { profile: Profile; opened: boolean; onOpen: () => void }) {
  const t = useT();
  const listed = profile.limited ? profile.extensions : profile.extensions.filter(isSuspectExtension);
  const canOff = canTurnOffExtension(profile.browser);
  const offable = (e: Extension) => canOff && e.enabled && isSuspectExtension(e);
  const enabledListed = listed.filter((e) => e.enabled);
  const single = enabledListed.length === 1 && offable(enabledListed[0]) ? enabledListed[0] : null;
  const name = browserName(profile.browser);
  const host = profile.search_host;
  const withPages = (profile.extensions.length > 0 && EXTENSION_PAGES.includes(profile.browser)) || (host !== null && RESET_PAGES.includes(profile.browser));
  return (
    <Card title={t('topic.adware.browser.title', { browser: name })} className="browser-card">
      {!opened ? (
        <>
          {listed.length > 0 && <p>{listed.map((e) => e.name).join(', ')}</p>}
          {host !== null && <p>{t('finding.search_changed.title', { host, browser: name })}</p>}
          <div className="row">
            {single && <ExtensionOffButton browser={profile.browser} ext={single} />}
            <Button variant="ghost" onClick={onOpen}>
              {t('topic.disk.big.list')}
            </Button>
          </div>
        </>
      ) : (
        <>
          {listed.length === 0 && host === null && <p>{t('topic.adware.browser.none')}</p>}
          <ul className="rows">
            {listed.map((e) => (
              <li key={e.id} className="item-row">
                <span className="item-name">{e.name}</span>
                {extensionFlags(e).map((f) => (
                  <Chip key={f} tone={flagTone(f)}>
                    {t(`topic.adware.ext.${f}`)}
                  </Chip>
                ))}
                {!e.enabled && <span className="hint">{t('topic.adware.ext.disabled')}</span>}
                {offable(e) && <ExtensionOffButton browser={profile.browser} ext={e} />}
              </li>
            ))}
          </ul>
          {host !== null && <p>{t('finding.search_changed.body', { host, browser: name })}</p>}
          {withPages && (
            <>
              {canOff && enabledListed.length > 0 && <p className="hint">{t('topic.adware.browser.turn_off_hint')}</p>}
              {profile.browser === 'safari' && profile.extensions.length > 0 && <p className="hint">{t('topic.adware.browser.safari_hint')}</p>}
              {host !== null && RESET_PAGES.includes(profile.browser) && <p className="hint">{t(`topic.adware.browser.reset_hint_${profile.browser}`)}</p>}
              <div className="row">
                {profile.extensions.length > 0 && EXTENSION_PAGES.includes(profile.browser) && <OpenPage page={`${profile.browser}_extensions`} />}
                {host !== null && RESET_PAGES.includes(profile.browser) && (
                  <>
                    <OpenPage page={`${profile.browser}_reset`} />
                    <OpenPage page={`${profile.browser}_search`} />
                  </>
                )}
              </div>
            </>
          )}
        </>
      )}
    </Card>
  );
}

function NotifySitesCard({ report, full, opened, onOpen }: { report: Report; full: boolean; opened: boolean; onOpen: () => void }) {
  const t = useT();
  const finding = report.findings.find((f) => f.id === 'notify_sites');
  const items = Array.isArray(finding?.params.items) ? (finding.params.items as string[]) : [];
  const all = (report.browsers ?? []).flatMap((p) => p.notify_sites.map((o) => ({ id: siteId(p, o), origin: o, browser: p.browser })));
  const candidates = full ? all : all.filter((s) => items.includes(s.id));
  const [chosen, setChosen] = useState<string[]>(items);
  const [running, setRunning] = useState<string[] | null>(null);
  const fix = useFix();
  if (candidates.length === 0) return null;
  const picked = chosen.filter((id) => candidates.some((c) => c.id === id));
  const apply = async () => {
    let open: string[] = [];
    try {
      open = await runningBrowsers();
    } catch {
      open = [];
    }
    const blocking = [...new Set(candidates.filter((c) => picked.includes(c.id) && open.includes(c.browser)).map((c) => c.browser))];
    if (blocking.length > 0) {
      setRunning(blocking);
      return;
    }
    setRunning(null);
    await fix.send([{ finding_id: 'notify_sites', recipe_id: 'block_notifications', params: { items: picked } }]);
  };
  const label = fix.busy
    ? t('results.fixing')
    : picked.length === 0
      ? t('topic.adware.notify.none')
      : running
        ? t('topic.adware.notify.retry')
        : t('topic.adware.notify.apply', { count: picked.length });
  return (
    <Card title={t('topic.adware.notify.title')} className="notify-card">
      {opened && (
        <>
          <p className="hint">{t('topic.adware.notify.hint')}</p>
          <ul className="rows">
            {candidates.map((c) => {
              const host = siteHost(c.origin);
              return (
                <li key={c.id} className="item-row">
                  <span className="item-name">{host}</span>
                  <span className="hint">{browserName(c.browser)}</span>
                  <Switch
                    checked={!chosen.includes(c.id)}
                    label={t('topic.adware.notify.switch', { host })}
                    disabled={fix.busy}
                    onChange={(allowed) => setChosen((s) => (allowed ? s.filter((x) => x !== c.id) : [...s, c.id]))}
                  />
                </li>
              );
            })}
          </ul>
        </>
      )}
      {running && (
        <p className="warning" role="alert">
          {t('topic.adware.notify.close', { names: running.map(browserName).join(', ') })}
        </p>
      )}
      <div className="row">
        <Button busy={fix.busy} disabled={fix.busy || picked.length === 0} onClick={() => void apply()}>
          {label}
        </Button>
        {!opened && (
          <Button variant="ghost" onClick={onOpen}>
            {t('topic.disk.big.list')}
          </Button>
        )}
      </div>
      <FixFailed failed={fix.failed} />
    </Card>
  );
}

/** When a recent app came: today and yesterday in words, older ones in days. */
export function installedWhen(days: number, t: (key: string, values?: Record<string, unknown>) => string): string {
  const word = dayWord(days);
  return word ? t(`topic.adware.recent.${word}`) : t('topic.adware.recent.days_ago', { count: days });
}

function RecentAppRow({ app, busyId, setBusyId }: { app: Report['recent_apps'][number]; busyId: string | null; setBusyId: (id: string | null) => void }) {
  const t = useT();
  const question = useQuestion();
  const fix = useFix();
  const mac = isMac();
  const remove = async () => {
    question.close();
    setBusyId(app.id);
    await fix.send([{ finding_id: 'recent_apps', recipe_id: 'uninstall_app', params: { items: [app.id] } }], anyOk);
    setBusyId(null);
  };
  const days = app.days_ago;
  return (
    <li className="item-row">
      <div className="item-text">
        <span className="item-name">{app.name}</span>
        <span className="hint">
          {app.publisher ?? t('topic.slow.no_publisher')}
          {typeof days === 'number' && ` · ${installedWhen(days, t)}`}
        </span>
        {fix.failed && (
          <span className="error" role="alert">
            {t(mac ? 'topic.adware.recent.failed_mac' : 'topic.adware.recent.failed')}
          </span>
        )}
      </div>
      {app.id &&
        (question.asking ? (
          <Question
            text={mac ? t('topic.adware.recent.confirm_mac', { name: app.name }) : t('topic.adware.recent.confirm', { name: app.name })}
            onCancel={question.cancel}
          >
            <Button onClick={() => void remove()}>{t('topic.adware.recent.remove_name', { name: app.name })}</Button>
            <Button variant="ghost" onClick={question.cancel}>
              {t('repair.confirm.no')}
            </Button>
          </Question>
        ) : (
          <Button ref={question.opener} variant="secondary" disabled={busyId !== null} busy={busyId === app.id} onClick={question.ask}>
            {busyId === app.id ? t('topic.adware.recent.removing') : t('topic.adware.recent.remove')}
          </Button>
        ))}
    </li>
  );
}

function RecentAppsCard({ report, opened, onOpen }: { report: Report; opened: boolean; onOpen: () => void }) {
  const t = useT();
  const [busyId, setBusyId] = useState<string | null>(null);
  const apps = report.recent_apps ?? [];
  return (
    <Card title={t('topic.adware.recent.title')}>
      {apps.length === 0 ? (
        <p>{t('topic.adware.recent.none')}</p>
      ) : !opened ? (
        <Button variant="ghost" onClick={onOpen}>
          {t('topic.disk.big.list')}
        </Button>
      ) : (
        <>
          <p className="hint">{t('topic.adware.recent.hint_remove')}</p>
          <ul className="rows">
            {apps.map((a) => (
              <RecentAppRow key={a.id || a.name} app={a} busyId={busyId} setBusyId={setBusyId} />
            ))}
          </ul>
        </>
      )}
      <OpenPage page="installed_apps" />
    </Card>
  );
}

function ProtectionCard({ report, findings, full }: { report: Report; findings: Finding[]; full: boolean }) {
  const t = useT();
  const s = report.security;
  if (!s) return null;
  const outdated = findings.find((f) => f.id === 'antivirus_outdated');
  if (!s.realtime_protection && s.other_antivirus.length === 0) {
    return <InfoCard title={t('finding.antivirus_off.title')} body={t('finding.antivirus_off.body')} actions={<OpenPage page="windows_security" variant="primary" />} />;
  }
  if (outdated) {
    return <InfoCard title={findingTitle(outdated)} body={t('finding.antivirus_outdated.action', outdated.args)} actions={<OpenPage page="windows_security" variant="primary" />} />;
  }
  if (!full) return null;
  const title = s.other_antivirus.length > 0 ? t('topic.adware.protected_by', { names: s.other_antivirus.join(', ') }) : t('topic.adware.protected');
  return <InfoCard title={title} body={t('topic.adware.protected_body')} />;
}

export function AdwareSection({ report, again, onBack }: { report: Report; again?: () => void; onBack?: () => void }) {
  const t = useT();
  const full = again !== undefined;
  const [sub, setSub] = useState<SubView>(null);
  const view = useRef<HTMLElement>(null);
  const openOnRow = useOpenOnFirstRow(view, '.rows');
  const open = (to: SubView) => openOnRow(() => setSub(to));
  const findings = report.findings.filter((f) => topicFindingIds.adware.includes(f.id));
  const { considered, shown } = profilesShown(report, full);
  const closeSub = () => setSub(null);
  const back = full && sub ? closeSub : onBack;
  const inSub = sub !== null;
  const visible = (p: Profile) => !inSub || (sub.kind === 'browser' && sub.key === profileKey(p));

  return (
    <section className={full ? 'topic-section full' : 'topic-section compact'} ref={view}>
      <TopicHeader
        hue="adware"
        full={full}
        title={full ? t('topic.adware.title') : t('topic.adware.section')}
        lead={full ? t('topic.adware.lead') : findings.length > 0 ? findingsLine(findings) : t('scan.result.ok')}
        onBack={back}
        action={full ? <Button variant="secondary" onClick={again}>{t('topic.again')}</Button> : undefined}
      />
      {!full && inSub && (
        <Button variant="ghost" className="back" onClick={closeSub}>
          {t('results.back')}
        </Button>
      )}
      {full && !inSub && <SafariAccessCard report={report} />}
      {!inSub && <ProtectionCard report={report} findings={findings} full={full} />}
      {full && !inSub && !isMac() && report.defender_scan && <DefenderScanCard />}
      {!inSub && full && considered.length > 0 && shown.length === 0 && (
        <InfoCard title={t('topic.adware.browsers_ok')} body={t('topic.adware.browsers_ok_body')} />
      )}
      {shown.filter(visible).map((p) => (
        <BrowserCard key={profileKey(p)} profile={p} opened={sub?.kind === 'browser'} onOpen={() => open({ kind: 'browser', key: profileKey(p) })} />
      ))}
      {(!inSub || sub.kind === 'notify') && <NotifySitesCard report={report} full={full} opened={sub?.kind === 'notify'} onOpen={() => open({ kind: 'notify' })} />}
      {full && (!inSub || sub.kind === 'recent') && <RecentAppsCard report={report} opened={sub?.kind === 'recent'} onOpen={() => open({ kind: 'recent' })} />}
      {!inSub && <FindingDetails findings={findings} />}
    </section>
  );
}
