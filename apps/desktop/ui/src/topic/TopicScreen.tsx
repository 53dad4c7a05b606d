import { useEffect, useState } from 'react';
import type { TopicReport } from '../bridge/commands';
import { choicesStore } from '../checks/choices';
import { extraAreas, runExtra, type ExtraArea, type Extras } from '../checks/extras';
import { recordExtrasHealth, recordTopicHealth } from '../checks/health';
import { runTopicCheck } from '../checks/run';
import { countOpenExtras, gradeProbe, importantCount, topicProbes, type Grade3, type Probe, type Topic } from '../checks/topics';
import { useT } from '../i18n/useT';
import { playSound } from '../sound';
import { navStore } from '../store/nav';
import { addDiskSample } from '../trends';
import { countEvent } from '../usage';
import { BackButton, Button, Card, ProgressBar, StepList, type Step, type StepState } from '../ui/widgets';
import { AdwareSection } from './AdwareSection';
import { AllSection } from './AllSection';
import { DiskSection } from './DiskSection';
import { SlowSection } from './SlowSection';

const RESULTS_AFTER_MS = 1400;
const BUSY_SHOWN = 4;

/** Condenses progress rows: passed ones in one line, problems, a few busy ones. */
export function stepRows(rows: Step[], t: (k: string, v?: Record<string, unknown>) => string): Step[] {
  const passed = rows.filter((r) => r.state === 'done' || r.state === 'ok' || r.state === 'skipped').length;
  const out: Step[] = [];
  if (passed > 0) out.push({ id: 'passed', label: t('scan.passed', { n: passed }), state: 'ok' });
  out.push(...rows.filter((r) => r.state === 'warn' || r.state === 'bad' || r.state === 'failed'));
  const busy = rows.filter((r) => r.state === 'busy');
  out.push(...busy.slice(0, BUSY_SHOWN));
  if (busy.length > BUSY_SHOWN) out.push({ id: 'waiting', label: t('scan.waiting', { n: busy.length - BUSY_SHOWN }), state: 'busy' });
  return out;
}

interface Shown {
  report: TopicReport;
  extras?: Extras;
}

function TopicRun({ topic, again }: { topic: Topic; again: () => void }) {
  const t = useT();
  // A preset (the automatic check's report) is shown once, without a run.
  const [preset] = useState(() => (topic === 'all' ? (navStore.getState().preset as TopicReport | null) : null));
  const [done, setDone] = useState<string[]>([]);
  const [extras, setExtras] = useState<Extras>({});
  const [grades, setGrades] = useState<Partial<Record<Probe, Grade3>> | null>(null);
  const [failed, setFailed] = useState(false);
  const [shown, setShown] = useState<Shown | null>(() => (preset ? { report: preset } : null));
  useEffect(() => {
    // Each run has its own flag: answers after leaving the screen change nothing.
    const live = { current: true };
    navStore.setState({ preset: null });
    if (preset) return;
    countEvent('check', topic);
    const areas: ExtraArea[] = topic === 'all' ? extraAreas() : [];
    const got: Extras = {};
    const mark = (id: string) => live.current && setDone((d) => (d.includes(id) ? d : [...d, id]));
    const extraRuns = areas.map((area) =>
      runExtra(area).then((g) => {
        got[area] = g;
        if (!live.current) return;
        setExtras((e) => ({ ...e, [area]: g }));
        mark(area);
      }),
    );
    let timer: ReturnType<typeof setTimeout> | undefined;
    const run = async () => {
      let report: TopicReport;
      try {
        report = await runTopicCheck(topic, mark);
      } catch {
        if (live.current) setFailed(true);
        return;
      }
      await Promise.all(extraRuns);
      if (!live.current) return;
      finish(report, got);
      timer = setTimeout(() => live.current && setShown({ report, extras: topic === 'all' ? got : undefined }), RESULTS_AFTER_MS);
    };
    const finish = (report: TopicReport, ex: Extras) => {
      const findings = report.findings;
      playSound('complete');
      countEvent('check_done', topic);
      countEvent(findings.length > 0 ? 'check_found' : 'check_all_good', topic);
      for (const f of findings) countEvent('found', f.id);
      const net = ex.internet;
      const internet: Grade3 | undefined = net ? (net.result === 'ok' ? 'ok' : 'warn') : undefined;
      recordTopicHealth(topic, findings, report.demo, internet);
      addDiskSample(report.system_drive, report.demo);
      if (topic === 'all') {
        const now = Date.now();
        recordExtrasHealth(ex, report.demo, now);
        navStore.setState({
          report: { findings, fine: report.fine, defender_scan: report.defender_scan, demo: report.demo },
          lastCheck: { at: now, found: findings.length + countOpenExtras(ex, choicesStore.getState().ignored), important: importantCount(findings, ex) },
        });
      }
      const g: Partial<Record<Probe, Grade3>> = {};
      for (const p of topicProbes[topic]) g[p] = gradeProbe(findings, p);
      setGrades(g);
    };
    void run();
    return () => {
      live.current = false;
      if (timer) clearTimeout(timer);
    };
  }, [topic, preset]);

  if (shown) {
    const { report } = shown;
    return (
      <div className="topic-results">
        {report.demo && <p className="notice">{t('results.demo')}</p>}
        {topic === 'disk' && <DiskSection report={report} again={again} />}
        {topic === 'slow' && <SlowSection report={report} again={again} />}
        {topic === 'adware' && <AdwareSection report={report} again={again} />}
        {topic === 'all' && <AllSection report={report} again={again} extras={shown.extras} />}
      </div>
    );
  }

  const probes = topicProbes[topic];
  const areas: ExtraArea[] = topic === 'all' ? extraAreas() : [];
  const rows: Step[] = [
    ...probes.map((p): Step => {
      const grade = grades?.[p];
      const state: StepState = grade ?? (done.includes(p) ? 'done' : 'busy');
      const text = grade ? t(`scan.result.${grade}`) : done.includes(p) ? t('scan.done') : t('scan.checking');
      return { id: p, label: t(`scan.step.${p}`), state, stateText: text };
    }),
    ...areas.map((area): Step => {
      const g = extras[area];
      const state: StepState = g ? g.result : g === null ? 'skipped' : 'busy';
      const text = g ? t(`scan.result.${g.result}`) : g === null ? t('extra.unknown') : t('scan.checking');
      return { id: area, label: t(`extra.${area}.step`), state, stateText: text };
    }),
  ];

  return (
    <div className="topic-progress">
      <BackButton />
      <h1>{t(`topic.${topic}.checking`)}</h1>
      <p className="lead">{t('scan.lead')}</p>
      <ProgressBar done={done.length} total={probes.length + areas.length} label={t(`topic.${topic}.checking`)} />
      <StepList steps={stepRows(rows, t)} live />
      {failed && (
        <Card tone="error">
          <p>{t('results.error')}</p>
          <Button variant="secondary" onClick={() => navStore.getState().go('home')}>
            {t('results.back')}
          </Button>
        </Card>
      )}
    </div>
  );
}

export function TopicScreen() {
  const topic = navStore((s) => s.topic) ?? 'all';
  const [runs, setRuns] = useState(0);
  return <TopicRun key={`${topic}-${runs}`} topic={topic} again={() => setRuns((n) => n + 1)} />;
}
