import { useLayoutEffect, useRef, useState } from 'react';
import { heavyApps, restartComputer } from '../bridge/commands';
import { choicesStore, setRestartLater, toggleKeep } from '../checks/choices';
import { findingTitle, findingsLine, topicFindingIds } from '../checks/topics';
import { i18n } from '../i18n';
import { useT } from '../i18n/useT';
import { navStore } from '../store/nav';
import { Button, Card, Chip, RestartConfirm, Switch } from '../ui/widgets';
import { DetailsToggle, FindingDetailsList, FixFailed, InfoCard, OpenPage, TopicHeader, useFix, type Report } from './common';
import { size } from './DiskSection';

type StartupItem = Report['startup'][number];
const FIRST_SHOWN = 4;

export function startupDescription(item: Pick<StartupItem, 'description' | 'publisher'>, language: string): string | null {
  const d = item.description;
  return d?.[language] ?? d?.en ?? item.publisher ?? null;
}

export function initialChosen(items: StartupItem[], keep: readonly string[]): string[] {
  return items.filter((i) => i.enabled && i.can_change && i.class === 'candidate' && !keep.includes(i.id)).map((i) => i.id);
}

function HeavyAppsCard() {
  const t = useT();
  const [apps, setApps] = useState<Awaited<ReturnType<typeof heavyApps>> | null>(null);
  const [looking, setLooking] = useState(false);
  const [failed, setFailed] = useState(false);
  const fix = useFix();
  const working = looking || fix.busy;
  const look = async () => {
    setLooking(true);
    setFailed(false);
    try {
      setApps(await heavyApps());
    } catch {
      setFailed(true);
    } finally {
      setLooking(false);
    }
  };
  return (
    <Card title={t('topic.slow.now.title')}>
      <p className="hint">{t('topic.slow.now.intro')}</p>
      <Button variant="secondary" busy={looking} disabled={working} onClick={() => void look()}>
        {looking ? t('topic.slow.now.checking') : t('topic.slow.now.check')}
      </Button>
      {apps && apps.length === 0 && <p>{t('topic.slow.now.none')}</p>}
      {apps && apps.length > 0 && (
        <>
          <p className="hint">{t('topic.slow.now.hint')}</p>
          <ul className="rows">
            {apps.map((a) => (
              <li key={a.id} className="item-row">
                <span className="item-name">{a.name}</span>
                <span className="hint">{t('topic.slow.now.usage', { cpu: a.cpu_pct, mem: size(a.mem_mb * 1_048_576) })}</span>
                <Button variant="ghost" disabled={working} onClick={() => void fix.send([{ finding_id: 'heavy_app', recipe_id: 'close_apps', params: { items: [a.id] } }])}>
                  {t('topic.slow.now.close', { name: a.name })}
                </Button>
              </li>
            ))}
          </ul>
        </>
      )}
      {(failed || fix.failed) && (
        <p className="error" role="alert">
          {t('topic.slow.now.failed')}
        </p>
      )}
    </Card>
  );
}

export function SlowSection({ report, again, onBack }: { report: Report; again?: () => void; onBack?: () => void }) {
  const t = useT();
  const full = again !== undefined;
  const keep = choicesStore((s) => s.keep);
  const items = report.startup ?? [];
  const enabled = items.filter((i) => i.enabled);
  const [chosen, setChosen] = useState<string[]>(() => initialChosen(items, choicesStore.getState().keep));
  const [expanded, setExpanded] = useState(false);
  const list = useRef<HTMLUListElement>(null);
  const more = useRef<HTMLButtonElement>(null);
  // Where focus goes once the list has grown or shrunk: the button pressed
  // gives way, so focus goes to the first row it brought, or back to "more".
  const focusAfter = useRef<number | 'more' | null>(null);
  useLayoutEffect(() => {
    const at = focusAfter.current;
    focusAfter.current = null;
    if (at === 'more') more.current?.focus();
    else if (at !== null) {
      const row = list.current?.children[at];
      if (!(row instanceof HTMLElement)) return;
      row.tabIndex = -1;
      row.focus();
    }
  }, [expanded]);
  const expand = (firstNew: number) => {
    focusAfter.current = firstNew;
    setExpanded(true);
  };
  const [putOff, setPutOff] = useState(false);
  const fix = useFix();
  const findings = report.findings.filter((f) => topicFindingIds.slow.includes(f.id));
  const restart = findings.find((f) => f.id === 'restart_needed');
  const updatesOld = findings.find((f) => f.id === 'updates_old');
  const uptime = report.uptime_days;
  const off = items.filter((i) => !i.enabled);
  const manualOnly = enabled.some((i) => i.class !== 'essential' && !i.can_change);

  const listed = full ? (expanded ? enabled : enabled.slice(0, FIRST_SHOWN)) : expanded ? enabled : [];
  const hidden = enabled.length - listed.length;
  const chosenInOrder = enabled.filter((i) => chosen.includes(i.id)).map((i) => i.id);

  const markNeeded = (id: string) => {
    if (!keep.includes(id)) setChosen((c) => c.filter((x) => x !== id));
    toggleKeep(id);
  };

  const row = (i: StartupItem) => {
    const kept = keep.includes(i.id);
    return (
      <li key={i.id} className="item-row startup-row">
        <div className="item-text">
          <span className="item-name">{i.name}</span>
          <span className="hint">{startupDescription(i, i18n.language) ?? t('topic.slow.no_publisher')}</span>
        </div>
        {kept ? (
          <Chip tone="ok">{t('topic.slow.startup.needed')}</Chip>
        ) : (
          <Chip tone={i.class === 'essential' ? 'ok' : 'info'}>{t(`topic.slow.class.${i.class}`)}</Chip>
        )}
        {i.class !== 'essential' && (
          <Button variant="ghost" className="small" onClick={() => markNeeded(i.id)}>
            {kept ? t('topic.slow.startup.not_needed') : t('topic.slow.startup.need')}
          </Button>
        )}
        {i.can_change ? (
          <Switch
            checked={!chosen.includes(i.id)}
            label={t('topic.slow.startup.switch', { name: i.name })}
            disabled={fix.busy}
            onChange={(stays) => setChosen((c) => (stays ? c.filter((x) => x !== i.id) : [...c, i.id]))}
          />
        ) : (
          <span className="hint">{i.class === 'essential' ? t('topic.slow.startup.keep') : t('topic.slow.startup.manual')}</span>
        )}
      </li>
    );
  };

  const count = chosenInOrder.length;
  const startupCard = (enabled.length > 0 || full) && (
    <Card title={t('topic.slow.startup.title')}>
      {enabled.length === 0 && <p>{t('topic.slow.startup.hint')}</p>}
      <ul className="rows" ref={list}>
        {listed.map(row)}
      </ul>
      {full && hidden > 0 && (
        <Button ref={more} variant="ghost" onClick={() => expand(listed.length)}>
          {t('topic.slow.startup.more', { count: hidden })}
        </Button>
      )}
      {full && expanded && enabled.length > FIRST_SHOWN && (
        <Button
          variant="ghost"
          onClick={() => {
            focusAfter.current = 'more';
            setExpanded(false);
          }}
        >
          {t('topic.slow.startup.fewer')}
        </Button>
      )}
      {!full && !expanded && enabled.length > 0 && (
        <Button variant="ghost" onClick={() => expand(0)}>
          {t('topic.disk.big.list')}
        </Button>
      )}
      {enabled.length > 0 && (
        <div className="row">
          <Button
            busy={fix.busy}
            disabled={fix.busy || count === 0}
            onClick={() => void fix.send([{ finding_id: 'startup_topic', recipe_id: 'disable_startup_items', params: { items: chosenInOrder } }])}
          >
            {fix.busy ? t('results.fixing') : count === 0 ? t('topic.slow.startup.none') : t('topic.slow.startup.apply', { count })}
          </Button>
        </div>
      )}
      <FixFailed failed={fix.failed} />
    </Card>
  );

  const due = restart !== undefined && !putOff;
  return (
    <section className={full ? 'topic-section full' : 'topic-section compact'}>
      <TopicHeader
        hue="slow"
        full={full}
        title={full ? t('topic.slow.title') : t('topic.slow.section')}
        lead={full ? t('topic.slow.lead', { count: enabled.length }) : findings.length > 0 ? findingsLine(findings) : t('scan.result.ok')}
        onBack={onBack}
        action={full ? <Button variant="secondary" onClick={again}>{t('topic.again')}</Button> : undefined}
      />
      <div className={full ? 'columns' : undefined}>
        <div className="main-column">
          {startupCard}
          <DetailsToggle>
            <div className="slow-details">
              <p className="hint">{t('topic.slow.startup.hint')}</p>
              {manualOnly && <OpenPage page="startup_apps" />}
              {off.length > 0 && (
                <>
                  <p className="hint">{t('topic.slow.startup.already_off', { count: off.length, names: off.map((i) => i.name).join(', ') })}</p>
                  <p className="hint">{t('topic.slow.startup.undo_hint', { count: off.length })}</p>
                  <Button variant="ghost" onClick={() => navStore.getState().go('history')}>
                    {t('topic.slow.startup.to_history')}
                  </Button>
                </>
              )}
              <FindingDetailsList findings={findings} />
            </div>
          </DetailsToggle>
        </div>
        <aside className="side-column">
          {uptime !== null && uptime !== undefined && (
            <InfoCard
              title={due ? t('topic.slow.restart.title', { count: uptime }) : t('topic.slow.restart.fine', { count: uptime })}
              body={due ? t('finding.restart_needed.body', restart.args) : t('results.ok.tip')}
              actions={
                due ? (
                  <RestartConfirm
                    onRestart={() => void restartComputer().catch(() => {})}
                    onLater={() => {
                      setRestartLater(uptime);
                      setPutOff(true);
                    }}
                  />
                ) : undefined
              }
            />
          )}
          {updatesOld && <InfoCard title={findingTitle(updatesOld)} body={t('finding.updates_old.action', updatesOld.args)} actions={<OpenPage page="windows_update" />} />}
          {full && <HeavyAppsCard />}
        </aside>
      </div>
    </section>
  );
}
