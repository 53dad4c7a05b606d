import { useEffect, useRef, useState } from 'react';
import { currentLanguage } from '../i18n';
import { useT } from '../i18n/useT';
import { announce } from '../ui/question';
import { Button, Card } from '../ui/widgets';
import { loadWifiSignal, runSpeedTest, speedVerdict, type SpeedResult } from './speed';

type Line = { text: string; warn: boolean; id?: string };
type Run = { state: 'idle' } | { state: 'running' } | { state: 'failed' } | { state: 'done'; result: SpeedResult; signal: number | null };

const formatMbps = (v: number) => new Intl.NumberFormat(currentLanguage(), { maximumFractionDigits: 1 }).format(v);

export function SpeedCard() {
  const t = useT();
  const [run, setRun] = useState<Run>({ state: 'idle' });
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const start = async () => {
    setRun({ state: 'running' });
    const [signal, speed] = await Promise.all([loadWifiSignal(), runSpeedTest().then((r) => r, () => null)]);
    if (!live.current) return;
    setRun(speed ? { state: 'done', result: speed, signal } : { state: 'failed' });
    // Focus stays on the button, which only changes its label: the outcome
    // is read out, or a screen-reader owner would not know it came.
    announce(speed ? resultLines(speed, signal).map((l) => l.text).join(' ') : t('repair.speed.failed'));
  };

  // The lines of a result, as shown and as read out.
  const resultLines = (result: SpeedResult, signal: number | null): Line[] => [
    { text: t('repair.speed.result', { down: formatMbps(result.down_mbps), ping: result.ping_ms }), warn: result.down_mbps < 5, id: 'speed-result' },
    ...(signal !== null ? [{ text: t('repair.speed.signal', { pct: signal }), warn: signal < 40 }] : []),
    { text: t(`repair.speed.advice.${speedVerdict(result, signal)}`), warn: false },
  ];

  const running = run.state === 'running';
  return (
    <Card title={t('repair.speed.title')} className="speed-card">
      {run.state === 'idle' && <p>{t('repair.speed.intro')}</p>}
      {run.state === 'failed' && <p className="tone-warn">{t('repair.speed.failed')}</p>}
      {run.state === 'done' &&
        resultLines(run.result, run.signal).map((l) => (
          <p key={l.text} className={l.warn ? 'tone-warn' : undefined} data-testid={l.id}>
            {l.text}
          </p>
        ))}
      <Button variant={run.state === 'done' ? 'secondary' : 'primary'} busy={running} disabled={running} onClick={() => void start()}>
        {t(running ? 'repair.speed.running' : run.state === 'done' ? 'repair.speed.again' : 'repair.speed.run')}
      </Button>
    </Card>
  );
}
