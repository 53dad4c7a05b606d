// The tiles of the home and repair screens, with a tip that waits a moment
// before it shows so passing over the grid does not flash it.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { Icon } from '../ui/icons';
import { tipPosition, type TileStatus } from './model';
import './home.css';

export const TIP_DELAY_MS = 450;
export const tileDelay = (index: number) => 40 + 30 * index;

interface TipAt {
  text: string;
  box: DOMRect;
}

export function useTileTip() {
  const [tip, setTip] = useState<TipAt | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clear = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clear, []);
  const bind = (text: string) => ({
    onPointerEnter: (e: { currentTarget: HTMLElement }) => arm(e.currentTarget, text),
    onFocus: (e: { currentTarget: HTMLElement }) => arm(e.currentTarget, text),
    onPointerLeave: hide,
    onBlur: hide,
  });
  function arm(el: HTMLElement, text: string) {
    clear();
    if (!text) return;
    timer.current = setTimeout(() => setTip({ text, box: el.getBoundingClientRect() }), TIP_DELAY_MS);
  }
  function hide() {
    clear();
    setTip(null);
  }
  return { tip, bind, hide };
}

export function TileTip({ tip }: { tip: TipAt | null }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    if (!tip || !ref.current) return setPos(null);
    const r = ref.current.getBoundingClientRect();
    setPos(tipPosition(tip.box, { width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [tip]);
  if (!tip) return null;
  return (
    <div ref={ref} role="tooltip" className="tile-tip" style={{ left: pos?.left ?? 0, top: pos?.top ?? 0, visibility: pos ? 'visible' : 'hidden' }}>
      {tip.text}
    </div>
  );
}

const STATUS_ICON: Record<Exclude<TileStatus, 'tool' | 'unknown'>, string> = { ok: 'check', warn: 'warn', bad: 'bad' };

export function Tile({
  index,
  icon,
  hue,
  motion,
  status,
  title,
  line,
  tip,
  bind,
  onClick,
  active,
}: {
  index: number;
  icon: string;
  hue: number;
  motion?: string;
  status: TileStatus;
  title: ReactNode;
  line: ReactNode;
  tip: string;
  bind: ReturnType<typeof useTileTip>['bind'];
  onClick: () => void;
  active?: boolean;
}) {
  return (
    <button
      type="button"
      className={`tile home-tile status-${status}${motion ? ` motion-${motion}` : ''}`}
      data-status={status}
      aria-pressed={active}
      style={{ ['--hue' as string]: String(hue), animationDelay: `${tileDelay(index)}ms` }}
      onClick={onClick}
      {...bind(tip)}
    >
      <span className="tile-icon" aria-hidden="true">
        <TileIcon name={icon} />
      </span>
      <span className="tile-title">{title}</span>
      {line !== '' && <span className="tile-line">{line}</span>}
      {status !== 'tool' && status !== 'unknown' && <Icon name={STATUS_ICON[status]} className="tile-status" />}
    </button>
  );
}

// Small drawings for the tiles the shared icon set has no picture for.
const EXTRA: Record<string, ReactNode> = {
  print: <path d="M7 9V3h10v6M6 18H4v-7h16v7h-2M7 14h10v7H7z" />,
  sound: <path d="M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 0 1 0 6M18.5 6.5a8 8 0 0 1 0 11" />,
  health: <path d="M12 20s-7-4.5-7-10a4 4 0 0 1 7-2.5A4 4 0 0 1 19 10c0 5.5-7 10-7 10z" />,
  crashes: <path d="M12 3l9 16H3zM12 10v4M12 17v.5" />,
  updates: <path d="M20 12a8 8 0 1 1-2.3-5.6M20 4v5h-5" />,
  backup: <path d="M7 18a5 5 0 0 1-.5-10A6 6 0 0 1 18 9a4.5 4.5 0 0 1-1 9zM12 11v6M9.5 13.5 12 11l2.5 2.5" />,
};

function TileIcon({ name }: { name: string }) {
  const extra = EXTRA[name];
  if (!extra) return <Icon name={name} size={22} />;
  return (
    <svg viewBox="0 0 24 24" width={22} height={22} fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round">
      {extra}
    </svg>
  );
}
