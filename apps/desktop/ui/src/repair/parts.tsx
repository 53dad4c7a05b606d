// The parts of the repair screen that work from the repair status: printer,
// sound and the small one-click repairs.

import { useEffect, useState } from 'react';
import { checkDisk, printWindow, systemRepairStart } from '../bridge/commands';
import { currentLanguage } from '../i18n';
import { useT } from '../i18n/useT';
import { Tile, TileTip, useTileTip } from '../home/tiles';
import { navStore } from '../store/nav';
import { testTone } from '../sound';
import { Button } from '../ui/widgets';
import { RepairBlock, RepairCard } from './RepairCard';
import {
  FIX_TILES,
  printStatus,
  printStuck,
  soundPlan,
  soundStatus,
  soundOff,
  systemStatus,
  updateStatus,
  updatesStuck,
  type RepairStatus,
  type SystemRepair,
} from './model';

export function PrintCard({ status }: { status: RepairStatus }) {
  const t = useT();
  const [key, args] = printStatus(status);
  const problem = printStuck(status);
  return (
    <RepairCard title={t('repair.print.title')} status={t(key, args)} problem={problem}>
      <RepairBlock part="print_queue" available={status.available} primary={problem} />
      {status.printer_online !== null && <PrintTestButton />}
    </RepairCard>
  );
}

export function PrintTestButton() {
  const t = useT();
  const [state, setState] = useState<'idle' | 'running' | 'open' | 'failed'>('idle');
  const print = async () => {
    setState('running');
    try {
      await printWindow();
      setState('open');
    } catch {
      setState('failed');
    }
  };
  return (
    <div className="print-test">
      <TestPage />
      <Button variant="secondary" disabled={state === 'running'} onClick={() => void print()}>
        {t('repair.print.test')}
      </Button>
      {state === 'open' && <p role="status">{t('repair.print.test_open')}</p>}
      {state === 'failed' && <p role="status" className="tone-warn">{t('repair.print.test_failed')}</p>}
    </div>
  );
}

const BARS: [string, string][] = [
  ['cyan', '#00aeef'],
  ['magenta', '#ec008c'],
  ['yellow', '#fff200'],
  ['black', '#000000'],
  ['red', '#ff0000'],
  ['green', '#00a651'],
  ['blue', '#0054a6'],
];
const SIZES = [8, 10, 12, 16, 24];

/** The test page: hidden on screen, the only thing printed while it is in the document. */
export function TestPage() {
  const t = useT();
  // The page's stylesheet is global: printing hides the rest only while a test page is present.
  useEffect(() => {
    const root = document.documentElement;
    root.classList.add('with-test-page');
    return () => root.classList.remove('with-test-page');
  }, []);
  const date = new Intl.DateTimeFormat(currentLanguage(), { dateStyle: 'long', timeStyle: 'short' }).format(new Date());
  return (
    <div className="test-page" aria-hidden="true" data-testid="test-page">
      <h1>{t('repair.print_page.title')}</h1>
      <p>{t('repair.print_page.intro')}</p>
      <p>{t('repair.print_page.printed', { date })}</p>
      <h2>{t('repair.print_page.colors')}</h2>
      <div className="bars">
        {BARS.map(([name, color]) => (
          <span key={name} className={`bar bar-${name}`} style={{ background: color }} />
        ))}
      </div>
      <p className="hint">{t('repair.print_page.colors_hint')}</p>
      <h2>{t('repair.print_page.gray')}</h2>
      <div className="bars">
        {Array.from({ length: 11 }, (_, i) => (
          <span key={i} className="bar" style={{ background: `hsl(0 0% ${i * 10}%)` }} />
        ))}
      </div>
      <p className="hint">{t('repair.print_page.gray_hint')}</p>
      <h2>{t('repair.print_page.text')}</h2>
      {SIZES.map((pt) => (
        <p key={pt} style={{ fontSize: `${pt}pt` }}>
          {[`${pt} pt`, t('repair.print_page.sample'), 'AaBbCc 0123456789'].join(' · ')}
        </p>
      ))}
      <p className="hint">{t('repair.print_page.text_hint')}</p>
      <h2>{t('repair.print_page.edges')}</h2>
      <p className="hint">{t('repair.print_page.edges_hint')}</p>
    </div>
  );
}

export function SoundCard({ status }: { status: RepairStatus }) {
  const t = useT();
  const [key, args] = soundStatus(status);
  const plan = soundPlan(status);
  const problem = soundOff(status) || status.audio_stopped || status.sound_outputs <= 0;
  return (
    <RepairCard title={t('repair.sound.title')} status={t(key, args)} problem={problem}>
      <RepairBlock part={plan.block} available={status.available} primary={plan.primary} />
      {plan.current && (
        <div className="sound-devices">
          <p>{t('repair.sound.device', { name: plan.current.name })}</p>
          <div className="row">
            {plan.others.map((d) => (
              <RepairBlock key={d.id} part="sound_device" available={status.available} params={{ device: [d.id] }} label={t('repair.fix.sound_device', { name: d.name })} />
            ))}
          </div>
        </div>
      )}
      {plan.test && (
        <Button variant="ghost" onClick={() => testTone()}>
          {t('repair.sound.test')}
        </Button>
      )}
    </RepairCard>
  );
}

type DiskState = 'idle' | 'busy' | 'ok' | 'bad' | 'failed';

export function DiskCheckCard() {
  const t = useT();
  const [state, setState] = useState<DiskState>('idle');
  const run = async () => {
    setState('busy');
    try {
      setState((await checkDisk()) ? 'ok' : 'bad');
    } catch {
      setState('failed');
    }
  };
  const result = state === 'ok' || state === 'bad';
  return (
    <RepairCard
      title={t('repair.disk_check.title')}
      status={result ? t(`repair.disk_check.${state}`) : t('repair.disk_check.body')}
      problem={state === 'bad'}
      info={!result}
    >
      {state === 'failed' && <p className="tone-warn">{t('repair.disk_check.failed')}</p>}
      <p className="hint">{t(state === 'busy' ? 'repair.disk_check.busy' : 'repair.will.disk_check')}</p>
      {state === 'bad' ? (
        <Button onClick={() => navStore.getState().ask(t('repair.disk_check.ask'))}>{t('repair.disk_check.ask_button')}</Button>
      ) : (
        <Button variant="secondary" busy={state === 'busy'} disabled={state === 'busy'} onClick={() => void run()}>
          {t('repair.fix.disk_check')}
        </Button>
      )}
    </RepairCard>
  );
}

interface FixTileSpec {
  id: string;
  hue: number;
  title: string;
  line: string;
  tip: string;
  warn: boolean;
}

export function fixTiles(status: RepairStatus, system: SystemRepair, t: (k: string, v?: Record<string, unknown>) => string): FixTileSpec[] {
  const out: FixTileSpec[] = FIX_TILES.filter((f) => status.available.includes(f.part)).map((f) => ({
    id: f.part,
    hue: f.hue,
    title: t(`repair.${f.part}.title`),
    line: t(`repair.fix.${f.part}`),
    tip: t(`repair.${f.part}.body`),
    warn: false,
  }));
  if (status.available.includes('windows_update') || status.update_days !== null) {
    const [key, args] = updateStatus(status);
    const stuck = updatesStuck(status);
    out.push({ id: 'windows_update', hue: 188, title: t('repair.update.title'), line: stuck ? t(key, args) : t('repair.fix.windows_update'), tip: t(key, args), warn: stuck });
  }
  if (status.available.includes('system_files')) {
    out.push({
      id: 'system_files',
      hue: 350,
      title: t('repair.system.title'),
      line: t('repair.fix.system_files'),
      tip: t(systemStatus(system)),
      warn: system.state === 'done' && !system.ok,
    });
  }
  if (status.available.includes('disk_check')) {
    out.push({ id: 'disk_check', hue: 228, title: t('repair.disk_check.title'), line: t('repair.fix.disk_check'), tip: t('repair.disk_check.body'), warn: false });
  }
  return out;
}

export function FixesPart({
  status,
  system,
  setSystem,
  open,
  setOpen,
}: {
  status: RepairStatus;
  system: SystemRepair;
  setSystem: (s: SystemRepair) => void;
  open: string | null;
  setOpen: (id: string | null) => void;
}) {
  const t = useT();
  const { tip, bind, hide } = useTileTip();
  if (open) return <FixCard id={open} status={status} system={system} setSystem={setSystem} />;
  return (
    <div className="tiles">
      {fixTiles(status, system, t).map((f, i) => (
        <Tile
          key={f.id}
          index={i}
          icon="repair"
          hue={f.hue}
          status={f.warn ? 'warn' : 'tool'}
          title={f.title}
          line={f.line}
          tip={f.tip}
          bind={bind}
          onClick={() => {
            hide();
            setOpen(f.id);
          }}
        />
      ))}
      <TileTip tip={tip} />
    </div>
  );
}

function FixCard({ id, status, system, setSystem }: { id: string; status: RepairStatus; system: SystemRepair; setSystem: (s: SystemRepair) => void }) {
  const t = useT();
  if (id === 'windows_update') {
    const [key, args] = updateStatus(status);
    return (
      <RepairCard title={t('repair.update.title')} status={t(key, args)} problem={updatesStuck(status)}>
        <RepairBlock part="windows_update" available={status.available} primary={updatesStuck(status)} />
      </RepairCard>
    );
  }
  if (id === 'system_files') {
    const start = async () => {
      setSystem({ state: 'running' });
      try {
        await systemRepairStart();
      } catch {
        setSystem({ state: 'done', ok: false });
      }
    };
    return (
      <RepairCard title={t('repair.system.title')} status={t(systemStatus(system))} problem={system.state === 'done' && !system.ok} info={system.state === 'idle'}>
        <p className="hint">{t('repair.will.system_files')}</p>
        <Button variant="secondary" busy={system.state === 'running'} disabled={system.state === 'running'} onClick={() => void start()}>
          {t('repair.fix.system_files')}
        </Button>
      </RepairCard>
    );
  }
  if (id === 'disk_check') return <DiskCheckCard />;
  return (
    <RepairCard title={t(`repair.${id}.title`)} status={t(`repair.${id}.body`)} info>
      <RepairBlock part={id} available={status.available} />
    </RepairCard>
  );
}
