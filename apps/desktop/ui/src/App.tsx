// The page frame until the screens arrive: the brand, the preferences that
// shape the page, and a sample check that shows the shared widgets at work.

import { useState } from 'react';
import { scan, type ScanReport } from './bridge/commands';
import { isDesktop } from './bridge/bridge';
import { languages } from './i18n/languages';
import { useT } from './i18n/useT';
import { navStore } from './store/nav';
import { prefsStore, type Theme } from './store/prefs';
import { playSound } from './sound';
import { AskForm } from './ui/AskForm';
import {
  Button,
  Card,
  ChangeRow,
  ChoiceGroup,
  Chip,
  Logo,
  ProgressBar,
  SelectRow,
  StepList,
  SwitchRow,
  Wordmark,
  type Step,
  type Tone,
} from './ui/widgets';

const PROBES = ['disk', 'startup', 'updates', 'security', 'uptime', 'browsers'];
const SYSTEM = '';

const severityTone: Record<string, Tone> = { urgent: 'bad', security: 'bad', slows_pc: 'warn', suggestion: 'info' };

export function App() {
  const t = useT();
  const prefs = prefsStore();
  const draft = navStore((s) => s.draft);
  const [done, setDone] = useState<string[]>([]);
  const [running, setRunning] = useState(false);
  const [report, setReport] = useState<ScanReport | null>(null);
  const [failed, setFailed] = useState(false);

  const runCheck = async () => {
    setRunning(true);
    setReport(null);
    setFailed(false);
    setDone([]);
    try {
      const r = await scan((probe) => setDone((d) => [...d, probe]));
      setReport(r);
      playSound('complete');
    } catch {
      setFailed(true);
      playSound('error');
    } finally {
      setRunning(false);
    }
  };

  const steps: Step[] = PROBES.map((p) => ({
    id: p,
    label: t(`scan.step.${p}`),
    state: done.includes(p) ? 'done' : 'busy',
    stateText: done.includes(p) ? t('scan.done') : t('scan.checking'),
  }));

  return (
    <div className="frame">
      <header className="top">
        <span className="brand" aria-label={t('app.name')}>
          <Logo />
          <Wordmark />
        </span>
      </header>
      <main className="main">
        <h1>{t('home.title')}</h1>
        <p className="lead">{t('home.lead')}</p>
        <div className="row">
          <Button size="lg" busy={running} disabled={running} onClick={runCheck}>
            {t('home.check')}
          </Button>
        </div>

        {(running || report) && (
          <Card title={t('scan.title')}>
            <ProgressBar done={done.length} total={PROBES.length} label={t('scan.title')} />
            <StepList steps={steps} live />
          </Card>
        )}
        {failed && <Card tone="error">{t('results.error')}</Card>}
        {report && (
          <Card title={t('results.title', { count: report.findings.length })} className="results">
            {report.demo && !isDesktop() && <p className="notice">{t('results.demo')}</p>}
            {report.findings.map((f) => (
              <ChangeRow
                key={f.id}
                tone="notice"
                title={t(f.title_key, { ...f.args, count: typeof f.args.count === 'number' ? f.args.count : 1 })}
                body={t(f.body_key, f.args)}
                chip={<Chip tone={severityTone[f.severity]}>{t(`results.chip.${f.severity}`)}</Chip>}
              />
            ))}
          </Card>
        )}

        <Card title={t('home.ask.title')}>
          <AskForm images={false} placeholder={t('home.ask.placeholder')} onSend={(text) => navStore.getState().ask(text)} />
          {draft && <p className="hint">{draft}</p>}
        </Card>

        <Card title={t('settings.title')} className="prefs">
          <SelectRow
            label={t('settings.language')}
            value={prefs.language ?? SYSTEM}
            options={[{ value: SYSTEM, label: t('settings.language_system') }, ...languages.map((l) => ({ value: l.code, label: l.name }))]}
            onChange={(v) => prefs.set({ language: v === SYSTEM ? null : v })}
          />
          <ChoiceGroup<Theme>
            legend={t('settings.theme')}
            columns={3}
            value={prefs.theme}
            options={[
              { value: 'system', label: t('settings.theme_system') },
              { value: 'light', label: t('settings.theme_light') },
              { value: 'dark', label: t('settings.theme_dark') },
            ]}
            onChange={(theme) => prefs.set({ theme })}
          />
          <SwitchRow label={t('settings.sound')} checked={prefs.sound} onChange={(sound) => prefs.set({ sound })} />
          <SwitchRow label={t('settings.motion')} checked={prefs.motion} onChange={(motion) => prefs.set({ motion })} />
        </Card>
      </main>
    </div>
  );
}
