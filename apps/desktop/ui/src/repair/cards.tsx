// The cards that read the computer's state: hardware health, upgrade advice,
// crashes, backup and program updates.

import { useEffect, useState } from 'react';
import { isDesktop } from '../bridge/bridge';
import { appUpdates, backup, hardware, openSystemPage, stability, systemUpdates, upgradeAdvice } from '../bridge/commands';
import { applyFixes } from '../checks/fixes';
import { recordUpdateCount } from '../checks/health';
import { currentLanguage } from '../i18n';
import { useT } from '../i18n/useT';
import { isMac } from '../platform';
import { playSound } from '../sound';
import { navStore } from '../store/nav';
import { prefsStore } from '../store/prefs';
import { OpenPage } from '../topic/common';
import { addBatterySample, batteryWearRate, batteryWearsFast, trendsStore } from '../trends';
import { Button, Chip, Switch } from '../ui/widgets';
import { Question, useQuestion } from '../ui/question';
import { RepairCard } from './RepairCard';
import {
  WORTH_KINDS,
  defaultPartPrices,
  formatPriceRange,
  healthLines,
  loadPartPrices,
  priceKey,
  readLoad,
  stabilitySummary,
  upgradeArgs,
  type Advice,
  type Hardware,
  type HealthLine,
  type PriceTable,
} from './model';

/** Loads once per mount; failures end as 'failed' so a card can hide. */
function useLoad<T>(load: () => Promise<T>): T | null | 'failed' {
  const [v, setV] = useState<T | null | 'failed'>(null);
  useEffect(() => {
    let live = true;
    load().then(
      (x) => live && setV(x),
      () => live && setV('failed'),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return v;
}

function readAdvice(raw: unknown): Advice | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const a = raw as Record<string, unknown>;
  const main = typeof a.main === 'object' && a.main !== null ? (a.main as Advice['main']) : { kind: 'none' };
  const specs = typeof a.specs === 'object' && a.specs !== null ? (a.specs as Advice['specs']) : null;
  return { main: { ...main, kind: typeof main.kind === 'string' ? main.kind : 'none' }, specs, load: readLoad(a.load) };
}

export function HealthCard() {
  const t = useT();
  const [lines, setLines] = useState<HealthLine[] | null>(null);
  useEffect(() => {
    let live = true;
    (async () => {
      let hw: Hardware;
      try {
        hw = (await hardware()) as Hardware;
      } catch {
        return;
      }
      addBatterySample(hw.battery?.health_pct, !isDesktop());
      const fast = batteryWearsFast(batteryWearRate(trendsStore.getState().battery));
      if (live) setLines(healthLines(hw, null, fast));
      const advice = await upgradeAdvice().then(readAdvice, () => null);
      if (live && advice) setLines(healthLines(hw, advice.load, fast));
    })();
    return () => {
      live = false;
    };
  }, []);
  if (!lines || lines.length === 0) return null;
  const devicesBad = lines.some((l) => l.key === 'repair.health.devices_bad');
  return (
    <RepairCard title={t('repair.health.title')}>
      <ul className="health-lines">
        {lines.map((l) => (
          <li key={`${l.key}:${String(l.args?.name ?? '')}`} className={l.problem ? 'problem' : undefined} data-problem={l.problem || undefined}>
            <span className={`dot ${l.problem ? 'dot-warn' : 'dot-ok'}`} aria-hidden="true" />
            {t(l.key, l.args ?? {})}
          </li>
        ))}
      </ul>
      {devicesBad && <OpenPage page="windows_update" />}
    </RepairCard>
  );
}

export function UpgradeCard({ origin = '' }: { origin?: string }) {
  const on = prefsStore((s) => s.upgradeTips);
  return on ? <UpgradeAdvice origin={origin} /> : null;
}

function UpgradeAdvice({ origin }: { origin: string }) {
  const t = useT();
  const advice = useLoad(async () => readAdvice(await upgradeAdvice()));
  const [prices, setPrices] = useState<PriceTable>(defaultPartPrices);
  const [details, setDetails] = useState(false);
  useEffect(() => {
    let live = true;
    void loadPartPrices(origin).then((p) => live && setPrices(p));
    return () => {
      live = false;
    };
  }, [origin]);
  if (!advice || advice === 'failed') return null;
  const kind = advice.main.kind;
  const worth = WORTH_KINDS.includes(kind);
  const args = upgradeArgs(advice);
  const key = priceKey(advice.main, isMac());
  const cost = key ? formatPriceRange(prices.prices[key], prices.currency, currentLanguage()) : null;
  const specs = advice.specs;
  return (
    <RepairCard title={t('upgrade.title')} status={t(`upgrade.main.${kind}`, args)} problem={worth} info={!worth}>
      {worth && <p>{t(`upgrade.gain.${kind}`, args)}</p>}
      {cost && <p>{t('upgrade.cost', { cost })}</p>}
      {specs && (
        <div className="details">
          <Button variant="ghost" aria-expanded={details} onClick={() => setDetails((d) => !d)}>
            {t('upgrade.details.toggle')}
          </Button>
          {details && (
            <ul className="details-body">
              <li>{t('upgrade.details.memory', args)}</li>
              <li>{t(`upgrade.details.disk_${['ssd', 'hdd'].includes(specs.system_disk) ? specs.system_disk : 'unknown'}`)}</li>
              {specs.cpu && <li>{t('upgrade.details.cpu', { name: specs.cpu })}</li>}
              {advice.load.samples > 0 && <li>{t('upgrade.details.load', { mem: advice.load.memory_full_pct, cpu: advice.load.cpu_busy_pct })}</li>}
            </ul>
          )}
        </div>
      )}
      {kind !== 'none' && kind !== 'watching' && (
        <Button variant="secondary" onClick={() => navStore.getState().ask(t(`upgrade.ask.${kind}`, args))}>
          {t('upgrade.ask_button')}
        </Button>
      )}
    </RepairCard>
  );
}

interface Stability {
  last30: Record<string, unknown>;
  prev30: Record<string, unknown>;
  groups: { id: string; confidence?: string; crashes?: number; app?: string }[];
  timeline: { kind: string; at: number; app: string | null }[];
}

export function StabilityCard() {
  const t = useT();
  const s = useLoad(async () => (await stability()) as Stability | null);
  const [details, setDetails] = useState(false);
  if (!s || s === 'failed') return null;
  const { counts, trend } = stabilitySummary(s.last30 ?? {}, s.prev30 ?? {});
  const day = new Intl.DateTimeFormat(currentLanguage(), { day: 'numeric', month: 'long' });
  const timeline = Array.isArray(s.timeline) ? s.timeline : [];
  return (
    <RepairCard title={t('stability.title')} status={counts.length === 0 ? t('stability.none') : undefined}>
      {counts.length > 0 && (
        <>
          <p className="hint">{t('stability.period')}</p>
          <ul>
            {counts.map((c) => (
              <li key={c.kind}>{t(`stability.count.${c.kind}`, { n: c.n })}</li>
            ))}
          </ul>
        </>
      )}
      {trend && <p>{t(trend)}</p>}
      {(Array.isArray(s.groups) ? s.groups : []).map((g) => {
        const confidence = g.confidence ?? 'unknown';
        const tied = g.id === 'video_driver' && (g.crashes ?? 0) > 0;
        return (
          <div key={g.id} className="stability-group">
            <p className="repair-status problem">
              <span className="dot dot-warn" aria-hidden="true" />
              {t(`stability.group.${g.id}.title`, { app: g.app ?? '' })} <Chip tone={confidence === 'unknown' ? 'info' : 'warn'}>{t(`stability.confidence.${confidence}`)}</Chip>
            </p>
            <p>{t(`stability.group.${g.id}.${tied ? 'body_tied' : 'body'}`, { app: g.app ?? '' })}</p>
            <p className="hint">{t(`stability.group.${g.id}.action`, { app: g.app ?? '' })}</p>
            {(g.id === 'video_driver' || g.id === 'restarts') && <OpenPage page="windows_update" />}
          </div>
        );
      })}
      {timeline.length > 0 && (
        <div className="details">
          <Button variant="ghost" aria-expanded={details} onClick={() => setDetails((d) => !d)}>
            {t('details.toggle')}
          </Button>
          {details && (
            <ul className="details-body">
              {timeline.map((e, i) => (
                <li key={i}>
                  {day.format(new Date(e.at * 1000))} · {t(`stability.kind.${e.kind}`, { app: e.app ?? '' })}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </RepairCard>
  );
}

export function BackupCard() {
  const t = useT();
  const b = useLoad(async () => (await backup()) as { cloud_folders?: string[]; system_backup?: boolean });
  if (!b || b === 'failed') return null;
  const cloud = (b.cloud_folders ?? []).length > 0;
  const system = b.system_backup === true;
  return (
    <RepairCard title={t('repair.backup.title')} problem={!cloud && !system}>
      {cloud && <p>{t('repair.backup.cloud_docs')}</p>}
      {system && <p>{t('repair.backup.system_on')}</p>}
      {!cloud && !system && (
        <>
          <p className="tone-warn">{t('repair.backup.none')}</p>
          <Button onClick={() => void openSystemPage('backup').catch(() => {})}>{t('repair.backup.setup')}</Button>
        </>
      )}
    </RepairCard>
  );
}

interface AppUpdate {
  id: string;
  name: string;
  version: string;
  available: string;
}

export function UpdatesCard() {
  const t = useT();
  const mac = isMac();
  const [apps, setApps] = useState<AppUpdate[] | null | 'failed'>(null);
  const [system, setSystem] = useState<string[] | null>(mac ? null : []);
  const [off, setOff] = useState<string[]>([]);
  const question = useQuestion();
  const [running, setRunning] = useState(false);
  const [hidden, setHidden] = useState(false);
  useEffect(() => {
    let live = true;
    const a = appUpdates().then(
      (x) => (Array.isArray(x) ? x : []),
      () => 'failed' as const,
    );
    const s = mac ? systemUpdates().then((x) => (Array.isArray(x) ? x : []), () => [] as string[]) : Promise.resolve([] as string[]);
    void a.then((x) => live && setApps(x));
    void s.then((x) => live && setSystem(x));
    void Promise.all([a, s]).then(([x, y]) => {
      if (x !== 'failed') recordUpdateCount(x.length + y.length, !isDesktop());
    });
    return () => {
      live = false;
    };
  }, [mac]);
  if (hidden || apps === 'failed') return null;
  const chosen = (apps ?? []).filter((a) => !off.includes(a.id)).map((a) => a.id);
  const update = async () => {
    question.close();
    setRunning(true);
    let reply;
    try {
      reply = await applyFixes([{ finding_id: 'app_updates', recipe_id: 'update_apps', params: { items: chosen } }]);
    } catch {
      playSound('error');
      setHidden(true);
      return;
    }
    navStore.getState().showDone(reply);
    // The count afterwards only refreshes the home screen; a failure there changes nothing.
    const sys = mac ? systemUpdates().catch(() => [] as string[]) : Promise.resolve([] as string[]);
    Promise.all([appUpdates(), sys]).then(
      ([x, y]) => recordUpdateCount((Array.isArray(x) ? x.length : 0) + (Array.isArray(y) ? y.length : 0), !isDesktop()),
      () => undefined,
    );
  };
  return (
    <RepairCard title={t('repair.apps.title')}>
      {mac && system !== null && (
        <>
          {system.length > 0 ? (
            <>
              <p className="tone-warn">{t('repair.apps.mac_system', { count: system.length, names: system.join(', ') })}</p>
              <Button onClick={() => void openSystemPage('windows_update').catch(() => {})}>{t('repair.apps.mac_open')}</Button>
            </>
          ) : (
            <p>{t('repair.apps.mac_none')}</p>
          )}
          <Button variant="ghost" onClick={() => void openSystemPage('app_store').catch(() => {})}>
            {t('repair.apps.app_store')}
          </Button>
        </>
      )}
      {apps === null || system === null ? (
        <p>{t('repair.apps.checking')}</p>
      ) : apps.length === 0 ? (
        !mac && <p>{t('repair.apps.none')}</p>
      ) : (
        <>
          <p className="tone-warn">{t('repair.apps.found', { count: apps.length })}</p>
          <ul className="app-updates">
            {apps.map((a) => (
              <li key={a.id}>
                <span>{a.name}</span> <span className="hint">{a.version ? t('repair.apps.versions', { from: a.version, to: a.available }) : t('repair.apps.new_version', { to: a.available })}</span>
                <Switch
                  checked={!off.includes(a.id)}
                  label={t('repair.apps.switch', { name: a.name })}
                  disabled={running}
                  onChange={(on) => setOff((o) => (on ? o.filter((x) => x !== a.id) : [...o, a.id]))}
                />
              </li>
            ))}
          </ul>
          <p className="hint">{t('repair.will.apps')}</p>
          {question.asking ? (
            <Question text={t('repair.apps.confirm')} onCancel={question.cancel}>
              <div className="row">
                <Button onClick={() => void update()}>{t('repair.confirm.yes')}</Button>
                <Button variant="ghost" onClick={question.cancel}>
                  {t('repair.confirm.no')}
                </Button>
              </div>
            </Question>
          ) : (
            <Button ref={question.opener} busy={running} disabled={running || chosen.length === 0} onClick={question.ask}>
              {running ? t('repair.apps.updating') : t('repair.apps.update', { count: chosen.length })}
            </Button>
          )}
        </>
      )}
    </RepairCard>
  );
}
