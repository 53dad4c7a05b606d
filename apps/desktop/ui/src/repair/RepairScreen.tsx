import { useEffect, useMemo, useRef, useState } from 'react';
import { apiOrigin } from '../api/client';
import { isDesktop } from '../bridge/bridge';
import { repairStatus, systemRepairState } from '../bridge/commands';
import { healthStore } from '../checks/health';
import { applyFixes } from '../checks/fixes';
import { homeTileStatus, tileById, tileLine } from '../home/model';
import { Tile, TileTip, useTileTip } from '../home/tiles';
import { useT } from '../i18n/useT';
import { SpeedCard } from '../network/SpeedCard';
import { navStore } from '../store/nav';
import { BackButton, Button, Card, Waiting } from '../ui/widgets';
import { BackupCard, HealthCard, StabilityCard, UpdatesCard, UpgradeCard } from './cards';
import { readRepairStatus, repairRecipes, type RepairStatus, type SystemRepair } from './model';
import { FixesPart, PrintCard, SoundCard } from './parts';
import { RepairContext, type RepairRunner } from './RepairCard';
import './repair.css';

export const REPAIR_POLL_MS = 15_000;
const GRID = ['print', 'sound', 'health', 'crashes', 'updates', 'backup', 'fixes'];
const NEEDS_STATUS = ['print', 'sound', 'fixes'];

// A page outside the desktop shell shows sample data and asks no service.
const priceOrigin = () => (isDesktop() ? apiOrigin() : '');

function readSystem(v: unknown): SystemRepair | null {
  if (typeof v !== 'object' || v === null) return null;
  const s = v as Record<string, unknown>;
  if (s.state === 'idle' || s.state === 'running') return { state: s.state };
  if (s.state === 'done') return { state: 'done', ok: s.ok === true };
  return null;
}

function RepairGrid({ open }: { open: (part: string) => void }) {
  const t = useT();
  const areas = healthStore((s) => s.areas);
  const [now] = useState(() => Date.now());
  const { tip, bind, hide } = useTileTip();
  return (
    <div className="tiles repair-grid">
      {GRID.map((id, i) => {
        const tile = tileById(id)!;
        const status = homeTileStatus(areas, id, now, false);
        return (
          <Tile
            key={id}
            index={i}
            icon={tile.icon}
            hue={tile.hue}
            status={status}
            title={t(`home.tiles.${id}.title`)}
            line={tileLine(areas, id, status)}
            tip={t(`home.tiles.${id}.body`)}
            bind={bind}
            onClick={() => {
              hide();
              open(id);
            }}
          />
        );
      })}
      <Tile
        index={GRID.length}
        icon="info"
        hue={200}
        status="tool"
        title={t('repair.other.title')}
        line={t('repair.other.ask')}
        tip={t('repair.other.body')}
        bind={bind}
        onClick={() => {
          hide();
          navStore.getState().ask('');
        }}
      />
      <TileTip tip={tip} />
    </div>
  );
}

export function RepairScreen() {
  const t = useT();
  // The part asked for from elsewhere opens directly, once.
  const [focus] = useState(() => navStore.getState().repairFocus);
  const [part, setPart] = useState<string | null>(focus);
  const [fromFocus, setFromFocus] = useState(focus !== null);
  const [fixTile, setFixTile] = useState<string | null>(null);
  const [status, setStatus] = useState<RepairStatus | null>(null);
  const [statusFailed, setStatusFailed] = useState(false);
  const [system, setSystem] = useState<SystemRepair>({ state: 'idle' });
  const [running, setRunning] = useState<string | null>(null);
  const [repairError, setRepairError] = useState(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    navStore.setState({ repairFocus: null });
    repairStatus().then(
      (r) => live.current && setStatus(readRepairStatus((r as { status?: unknown })?.status)),
      () => live.current && setStatusFailed(true),
    );
    const poll = () =>
      systemRepairState().then(
        (s) => {
          const next = readSystem(s);
          if (live.current && next) setSystem(next);
        },
        () => undefined,
      );
    void poll();
    const timer = setInterval(() => void poll(), REPAIR_POLL_MS);
    return () => {
      live.current = false;
      clearInterval(timer);
    };
  }, []);

  const runner: RepairRunner = useMemo(
    () => ({
      running,
      error: repairError,
      run: (p, params = {}) => {
        if (running !== null) return;
        const recipe = repairRecipes[p];
        if (!recipe) return;
        setRunning(p);
        setRepairError(false);
        applyFixes([{ finding_id: `repair_${p}`, recipe_id: recipe, params }]).then(
          (reply) => navStore.getState().showDone(reply),
          () => {
            if (!live.current) return;
            setRunning(null);
            setRepairError(true);
          },
        );
      },
    }),
    [running, repairError],
  );

  const back = () => {
    if (fixTile) return setFixTile(null);
    if (part && !fromFocus) return setPart(null);
    navStore.getState().back();
  };

  const openPart = (p: string) => {
    setFromFocus(false);
    setPart(p);
  };

  let content;
  if (!part) content = <RepairGrid open={openPart} />;
  else if (NEEDS_STATUS.includes(part) && !status) content = statusFailed ? null : <Waiting text={t('scan.checking')} />;
  else if (part === 'print') content = <PrintCard status={status!} />;
  else if (part === 'sound') content = <SoundCard status={status!} />;
  else if (part === 'fixes') content = <FixesPart status={status!} system={system} setSystem={setSystem} open={fixTile} setOpen={setFixTile} />;
  else if (part === 'health')
    content = (
      <>
        <HealthCard />
        <UpgradeCard origin={priceOrigin()} />
      </>
    );
  else if (part === 'crashes') content = <StabilityCard />;
  else if (part === 'backup') content = <BackupCard />;
  else if (part === 'updates') content = <UpdatesCard />;
  else if (part === 'speed') content = <SpeedCard />;

  return (
    <RepairContext.Provider value={runner}>
      <div className="repair-screen">
        <BackButton onClick={back} />
        <header className="repair-header">
          <h1>{t(part ? `home.tiles.${part}.title` : 'repair.title')}</h1>
          {part && fromFocus && (
            <Button variant="ghost" onClick={() => (setPart(null), setFixTile(null), setFromFocus(false))}>
              {t('repair.all')}
            </Button>
          )}
        </header>
        <p className="lead">{t(part ? `home.tiles.${part}.body` : 'repair.lead')}</p>
        {(statusFailed || repairError) && <Card tone="error">{t('results.error')}</Card>}
        {content}
      </div>
    </RepairContext.Provider>
  );
}
