import { useEffect, useRef, useState } from 'react';
import { currentLanguage } from '../i18n';
import { useT } from '../i18n/useT';
import { Button, Card } from '../ui/widgets';
import { loadWifiSignal, runSpeedTest, speedVerdict, type SpeedResult } from './speed';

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
  };

  const running = run.state === 'running';
  return (
    <Card title={t('repair.speed.title')} className="speed-card">
      {run.state === 'idle' && <p>{t('repair.speed.intro')}</p>}
      {run.state === 'failed' && <p className="tone-warn">{t('repair.speed.failed')}</p>}
      {run.state === 'done' && (
        <>
          <p className={run.result.down_mbps < 5 ? 'tone-warn' : undefined} data-testid="speed-result">
            {t('repair.speed.result', { down: formatMbps(run.result.down_mbps), ping: run.result.ping_ms })}
          </p>
          {run.signal !== null && (
            <p className={run.signal < 40 ? 'tone-warn' : undefined}>{t('repair.speed.signal', { pct: run.signal })}</p>
          )}
          <p>{t(`repair.speed.advice.${speedVerdict(run.result, run.signal)}`)}</p>
        </>
      )}
      <Button variant={run.state === 'done' ? 'secondary' : 'primary'} busy={running} disabled={running} onClick={() => void start()}>
        {t(running ? 'repair.speed.running' : run.state === 'done' ? 'repair.speed.again' : 'repair.speed.run')}
      </Button>
    </Card>
  );
}
