import { useRef, useState, type ComponentType } from 'react';
import { findingsLine, topicFindingIds } from '../checks/topics';
import { formatSize, i18n } from '../i18n';
import { useT } from '../i18n/useT';
import { Button, Card, useOpenOnFirstRow } from '../ui/widgets';
import { Question, useQuestion } from '../ui/question';
import { DetailsToggle, FindingDetailsList, FixFailed, OpenPage, SafariAccessCard, TopicHeader, useFix, type Report } from './common';

// Less than this is not worth a clean-up.
const WORTH_CLEANING = 100_000_000;
const NOT_BY_DEFAULT = ['recycle_bin', 'previous_windows'];

export const size = (bytes: number) => formatSize(bytes, i18n.language);

/** The big-file and duplicate cards, placed in the disk section's side column. */
export interface SideCardProps {
  compact: boolean;
  onOpen: () => void;
}
type SideCards = { big: ComponentType<SideCardProps> | null; dup: ComponentType<SideCardProps> | null };
const sideCards: SideCards = { big: null, dup: null };
export function setDiskSideCards(cards: Partial<SideCards>) {
  Object.assign(sideCards, cards);
}

export function offeredKinds(cleanable: Report['cleanable']): { kind: string; bytes: number }[] {
  const kinds = (cleanable ?? []).filter(([, c]) => c.bytes > 0).map(([kind, c]) => ({ kind, bytes: c.bytes }));
  const total = kinds.reduce((s, k) => s + k.bytes, 0);
  return total >= WORTH_CLEANING ? kinds : [];
}

export function defaultChosen(offered: { kind: string }[]): string[] {
  return offered.map((k) => k.kind).filter((k) => !NOT_BY_DEFAULT.includes(k));
}

const pct = (part: number, total: number) => Math.min(100, Math.max(0, total > 0 ? (part / total) * 100 : 0));

export function DiskBar({ total, free, freeable }: { total: number; free: number; freeable: number }) {
  const t = useT();
  const used = total - free - freeable;
  const segments: [string, number][] = [
    ['used', used],
    ['freeable', freeable],
    ['free', free],
  ];
  return (
    <Card className="disk-bar-card">
      <div className="disk-bar" role="img" aria-label={t('topic.disk.bar_label', { used: size(total - free), free: size(free), freeable: size(freeable) })}>
        {segments.filter(([, v]) => v > 0).map(([k, v]) => (
          <span key={k} className={`seg seg-${k}`} style={{ width: `${pct(v, total)}%` }} />
        ))}
      </div>
      <ul className="legend">
        <li>
          <span className="swatch seg-used" /> {t('topic.disk.legend.used')} {size(total - free)}
        </li>
        <li>
          <span className="swatch seg-freeable" /> {t('topic.disk.legend.freeable')} {freeable > 0 && size(freeable)}
        </li>
        <li>
          <span className="swatch seg-free" /> {t('topic.disk.legend.free')} {size(free)}
        </li>
      </ul>
    </Card>
  );
}

export function DiskSection({ report, again, onBack }: { report: Report; again?: () => void; onBack?: () => void }) {
  const t = useT();
  const full = again !== undefined;
  const offered = offeredKinds(report.cleanable);
  const [chosen, setChosen] = useState<string[]>(() => defaultChosen(offered));
  const question = useQuestion();
  const [alone, setAlone] = useState<'big' | 'dup' | null>(null);
  const view = useRef<HTMLElement>(null);
  const openOnRow = useOpenOnFirstRow(view, '.kinds');
  const openAlone = (which: 'big' | 'dup') => openOnRow(() => setAlone(which));
  const fix = useFix();
  const findings = report.findings.filter((f) => topicFindingIds.disk.includes(f.id));
  const drive = report.system_drive;
  const chosenBytes = offered.filter((k) => chosen.includes(k.kind)).reduce((s, k) => s + k.bytes, 0);
  const freeable = offered.reduce((s, k) => s + k.bytes, 0);
  const failing = findings.find((f) => f.id === 'disk_failing');

  const title = drive ? t('topic.disk.title', { drive: drive.letter.replace(':', '') }) : t('topic.disk.title_unknown');
  const lead = full
    ? drive
      ? t('topic.disk.free_of', { free: size(drive.free_bytes), total: size(drive.total_bytes) })
      : undefined
    : findings.length > 0
      ? findingsLine(findings)
      : t('scan.result.ok');

  const clean = () =>
    void fix.send([{ finding_id: 'disk_topic', recipe_id: 'free_disk_space', params: { areas: chosen.filter((k) => offered.some((o) => o.kind === k)), bytes: chosenBytes } }]).then(question.close);

  const cleanCard = (
    <Card title={t('topic.disk.can_go')} className="clean-card">
      {offered.length === 0 ? (
        <p>{t('topic.disk.nothing')}</p>
      ) : (
        <>
          <ul className="kinds">
            {offered.map((k) => (
              <li key={k.kind}>
                <label>
                  <input
                    type="checkbox"
                    checked={chosen.includes(k.kind)}
                    disabled={fix.busy}
                    onChange={(e) => setChosen((c) => (e.target.checked ? [...c, k.kind] : c.filter((x) => x !== k.kind)))}
                  />
                  <span>{t(`action.disk_clean.area.${k.kind}`)}</span>
                  <span className="hint">{size(k.bytes)}</span>
                </label>
              </li>
            ))}
          </ul>
          {question.asking ? (
            <Question text={t('results.cleanup.confirm')} onCancel={question.cancel} locked={fix.busy}>
              {chosen.includes('previous_windows') && (
                <p>
                  <strong>{t('topic.disk.previous_windows_warn')}</strong>
                </p>
              )}
              <div className="row">
                <Button busy={fix.busy} disabled={fix.busy} onClick={clean}>
                  {fix.busy ? t('results.fixing') : t('results.cleanup.yes')}
                </Button>
                <Button variant="ghost" disabled={fix.busy} onClick={question.cancel}>
                  {t('results.restart.cancel')}
                </Button>
              </div>
            </Question>
          ) : (
            <div className="row">
              <Button ref={question.opener} disabled={fix.busy || chosen.length === 0} onClick={question.ask}>
                {t('topic.disk.free_button', { size: size(chosenBytes) })}
              </Button>
              <OpenPage page="storage_settings" />
            </div>
          )}
        </>
      )}
      <FixFailed failed={fix.failed} />
    </Card>
  );

  const Alone = alone ? sideCards[alone] : null;
  if (full && alone && Alone) {
    return (
      <section className="topic-section full" ref={view}>
        <TopicHeader hue="disk" full title={t(alone === 'big' ? 'topic.disk.big.title' : 'topic.disk.dup.title')} onBack={() => setAlone(null)} />
        <Alone compact={false} onOpen={() => {}} />
      </section>
    );
  }
  const Big = sideCards.big;
  const Dup = sideCards.dup;

  return (
    <section className={full ? 'topic-section full' : 'topic-section compact'} ref={view}>
      <TopicHeader hue="disk" full={full} title={title} lead={lead} onBack={onBack} action={full ? <Button variant="secondary" onClick={again}>{t('topic.again')}</Button> : undefined} />
      {failing && (
        <p className="warning" role="note">
          {t('finding.disk_failing.body', failing.args)}
        </p>
      )}
      {full && <SafariAccessCard report={report} />}
      <div className={full ? 'columns' : undefined}>
        <div className="main-column">
          {cleanCard}
          <DetailsToggle>
            <FindingDetailsList findings={findings} />
            <div className="area-notes">
              {offered.length > 0 && (
                <dl>
                  {offered.map((k) => (
                    <div key={k.kind}>
                      <dt>{t(`action.disk_clean.area.${k.kind}`)}</dt>
                      <dd>{t(`topic.disk.area.${k.kind}`)}</dd>
                    </div>
                  ))}
                </dl>
              )}
              <p className="hint">{t('topic.disk.safe')}</p>
            </div>
          </DetailsToggle>
        </div>
        {full && (
          <aside className="side-column">
            {drive && <DiskBar total={drive.total_bytes} free={drive.free_bytes} freeable={freeable} />}
            {Big && <Big compact onOpen={() => openAlone('big')} />}
            {Dup && <Dup compact onOpen={() => openAlone('dup')} />}
          </aside>
        )}
      </div>
    </section>
  );
}
