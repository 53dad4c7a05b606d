import { useEffect, useState } from 'react';
import { choicesStore, toggleIgnored } from '../checks/choices';
import { cachedCopiesGrade, extraAreas, ignorableExtras, runExtra, type ExtraArea, type Extras } from '../checks/extras';
import { countOpenExtras, findingsLine, topicFindingIds, topicState, type Finding } from '../checks/topics';
import { useT } from '../i18n/useT';
import { navStore } from '../store/nav';
import { prefsStore } from '../store/prefs';
import { Button } from '../ui/widgets';
import { AdwareSection } from './AdwareSection';
import { DiskSection } from './DiskSection';
import { SlowSection } from './SlowSection';
import { NewAppsCard, SafariAccessCard, TopicHeader, unknownNewApps, type Report } from './common';

export type RowState = 'ok' | 'warn' | 'bad' | 'skipped' | 'busy' | 'info';
export interface AreaRow {
  id: string;
  label: string;
  state: RowState;
  line: string | null;
}

const dotClass = (s: RowState) => (s === 'ok' ? 'ok' : s === 'warn' ? 'warn' : s === 'bad' ? 'bad' : 'unknown');
const RANK: Partial<Record<RowState, number>> = { bad: 0, warn: 1, info: 2 };
const rank = (s: RowState) => RANK[s] ?? 3;

export function extraTarget(area: ExtraArea) {
  const nav = navStore.getState();
  switch (area) {
    case 'internet':
      return nav.go('network');
    case 'devices':
      return nav.openRepair(null);
    case 'app_updates':
      return nav.openRepair('updates');
    case 'hardware':
      return nav.openRepair('health');
    case 'stability':
      return nav.openRepair('crashes');
    case 'backup':
      return nav.openRepair('backup');
    case 'copies':
      return nav.check('disk');
  }
}

/** The given extras, or fresh ones filled in as they arrive. */
export function useExtras(given: Extras | undefined): Extras {
  const [fresh, setFresh] = useState<Extras>(() => (given ? {} : { copies: cachedCopiesGrade() }));
  useEffect(() => {
    if (given) return;
    let live = true;
    for (const area of extraAreas()) {
      if (area === 'copies') continue;
      void runExtra(area).then((g) => live && setFresh((e) => ({ ...e, [area]: g })));
    }
    return () => {
      live = false;
    };
  }, [given]);
  return given ?? fresh;
}

export function areaRows(report: Pick<Report, 'findings' | 'new_apps'>, extras: Extras, ignored: readonly string[], knownApps: readonly string[], selected: string | null, t: (k: string, v?: Record<string, unknown>) => string): AreaRow[] {
  const rows: AreaRow[] = (['disk', 'slow', 'adware'] as const).map((id) => {
    const state = topicState(report.findings, id);
    const own: Finding[] = report.findings.filter((f) => topicFindingIds[id].includes(f.id));
    return { id, label: t(`topic.all.${id}`), state, line: own.length > 0 ? findingsLine(own) : t(`scan.result.${state}`) };
  });
  for (const area of extraAreas()) {
    const g = extras[area];
    if (g === null) continue;
    const label = t(`extra.${area}.title`);
    if (g === undefined) rows.push({ id: area, label, state: 'busy', line: t('scan.checking') });
    else if (g.result === 'warn' && ignored.includes(area)) rows.push({ id: area, label, state: 'skipped', line: t('extra.ignored') });
    else rows.push({ id: area, label, state: g.result, line: t(`extra.${area}.${g.say}`, g.args) });
  }
  const apps = report.new_apps ?? [];
  if (unknownNewApps(report, knownApps).length > 0 || (selected === 'new_apps' && apps.length > 0)) {
    rows.push({ id: 'new_apps', label: t('topic.all.new_apps.area'), state: 'info', line: null });
  }
  return rows;
}

export function defaultPick(rows: AreaRow[]): string | null {
  const sorted = [...rows].sort((a, b) => rank(a.state) - rank(b.state));
  return sorted[0]?.id ?? null;
}

function AreaSummary({ row, area }: { row: AreaRow; area: ExtraArea }) {
  const t = useT();
  const ignored = choicesStore((s) => s.ignored);
  const grade = row.state;
  const canIgnore = ignorableExtras.includes(area) && (grade === 'warn' || (grade === 'skipped' && ignored.includes(area)));
  return (
    <section className="area-summary">
      <h2>{row.label}</h2>
      <p>
        <span className={`dot dot-${dotClass(row.state)}`} aria-hidden="true" /> {row.line}
      </p>
      <div className="row">
        <Button variant={grade === 'warn' || grade === 'bad' ? 'primary' : 'secondary'} onClick={() => extraTarget(area)}>
          {t('topic.all.alone')}
        </Button>
        {canIgnore && (
          <Button variant="ghost" onClick={() => toggleIgnored(area)}>
            {ignored.includes(area) ? t('extra.unignore') : t('extra.ignore')}
          </Button>
        )}
      </div>
    </section>
  );
}

export function AllSection({ report, again, extras: given }: { report: Report; again: () => void; extras?: Extras }) {
  const t = useT();
  const extras = useExtras(given);
  const ignored = choicesStore((s) => s.ignored);
  const knownApps = prefsStore((s) => s.knownApps);
  const [pick, setPick] = useState<string | null>(null);
  const rows = areaRows(report, extras, ignored, knownApps, pick, t);
  const selectedId = pick !== null && rows.some((r) => r.id === pick) ? pick : defaultPick(rows);
  const selected = rows.find((r) => r.id === selectedId) ?? null;
  const count = report.findings.length + countOpenExtras(extras, ignored);
  const first = rows.filter((r) => rank(r.state) < 3);
  const rest = rows.filter((r) => rank(r.state) >= 3);

  const list = (part: AreaRow[]) =>
    part.length > 0 && (
      <ul className="area-list">
        {part.map((r) => (
          <li key={r.id}>
            <button type="button" className="area-row" aria-current={r.id === selectedId ? 'true' : undefined} onClick={() => setPick(r.id)}>
              <span className={`dot dot-${dotClass(r.state)}`} aria-hidden="true" />
              <span>{r.label}</span>
              {r.line !== null && <span className="sr-only">{r.line}</span>}
            </button>
          </li>
        ))}
      </ul>
    );

  let detail = null;
  if (selected) {
    if (selected.id === 'disk') detail = <DiskSection report={report} />;
    else if (selected.id === 'slow') detail = <SlowSection report={report} />;
    else if (selected.id === 'adware') detail = <AdwareSection report={report} />;
    else if (selected.id === 'new_apps') detail = <NewAppsCard report={report} onNoted={() => setPick('new_apps')} />;
    else detail = <AreaSummary row={selected} area={selected.id as ExtraArea} />;
  }

  return (
    <section className="all-section">
      <TopicHeader
        hue="all"
        full
        title={count === 0 ? t('results.ok.title') : t('results.title', { count })}
        lead={count === 0 ? t('results.ok.body') : t('topic.all.lead_pick')}
        action={
          <Button variant="secondary" onClick={again}>
            {t('topic.again')}
          </Button>
        }
      />
      <SafariAccessCard report={report} />
      <div className="all-layout">
        <nav aria-label={t('topic.all.summary')}>
          {list(first)}
          {list(rest)}
        </nav>
        {/* A button that gives way to its outcome leaves focus in the pane, named as its row. */}
        <div className="area-detail" key={selectedId ?? ''} role="region" aria-label={selected?.label} data-focus-holder="">
          {detail}
        </div>
      </div>
    </section>
  );
}
