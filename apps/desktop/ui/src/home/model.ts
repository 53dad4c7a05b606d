// What the home screen shows, worked out from the health store and the last
// check so the screen itself only lays it out.

import { formatClock } from '../i18n/clock';
import type { AreaHealth } from '../checks/health';
import { areaState } from '../checks/health';
import { t } from '../i18n';
import type { LastCheck } from '../store/nav';

export type TileStatus = 'ok' | 'warn' | 'bad' | 'unknown' | 'tool';

export interface HomeTile {
  id: string;
  icon: string;
  hue: number;
  motion?: 'needle';
}

const HUE = { violet: 270, blue: 215, teal: 175, pink: 330, indigo: 245, sky: 200, rose: 350, purple: 285, cyan: 188, periwinkle: 228, plum: 305 };

export const homeTiles: { group: 'help' | 'state'; tiles: HomeTile[] }[] = [
  {
    group: 'help',
    tiles: [
      { id: 'slow', icon: 'slow', hue: HUE.violet, motion: 'needle' },
      { id: 'disk', icon: 'disk', hue: HUE.blue },
      { id: 'internet', icon: 'internet', hue: HUE.teal },
      { id: 'adware', icon: 'adware', hue: HUE.pink },
      { id: 'print', icon: 'print', hue: HUE.indigo },
      { id: 'sound', icon: 'sound', hue: HUE.sky },
    ],
  },
  {
    group: 'state',
    tiles: [
      { id: 'health', icon: 'health', hue: HUE.rose },
      { id: 'crashes', icon: 'crashes', hue: HUE.purple },
      { id: 'updates', icon: 'updates', hue: HUE.cyan },
      { id: 'backup', icon: 'backup', hue: HUE.periwinkle },
      { id: 'fixes', icon: 'repair', hue: HUE.plum },
    ],
  },
];
export const allTiles = homeTiles.flatMap((g) => g.tiles);
export const tileById = (id: string) => allTiles.find((x) => x.id === id);

export const RECENT_MS = 2_592_000_000;
const TOOL_WHEN_FINE = ['print', 'sound'];

/** The area's own line when it has one, else the plain word for its state. */
export function areaLine(area: AreaHealth | undefined, state: TileStatus): string {
  if (state !== 'unknown' && area?.say) return t(area.say, area.args ?? {});
  return t(`home.area.${state}`);
}

/** On the home screen print and sound are tools while nothing is wrong with them. */
export function homeTileStatus(areas: Record<string, AreaHealth>, id: string, now: number, toolWhenFine = true): TileStatus {
  if (id === 'fixes') return 'tool';
  const s = areaState(areas, id, now);
  if (toolWhenFine && TOOL_WHEN_FINE.includes(id) && (s === 'ok' || s === 'unknown')) return 'tool';
  return s;
}

export function tileLine(areas: Record<string, AreaHealth>, id: string, status: TileStatus): string {
  if (status === 'tool') return TOOL_WHEN_FINE.includes(id) ? '' : t(`home.tiles.${id}.body`);
  return areaLine(areas[id], status);
}

export interface HeroItem {
  id: string;
  state: 'warn' | 'bad';
  fresh: boolean;
  line: string;
}

export interface HomeView {
  recent: boolean;
  items: HeroItem[];
  tips: number;
  bad: boolean;
  title: string;
  lead: string | null;
}

export function homeView(areas: Record<string, AreaHealth>, last: LastCheck | null, now: number): HomeView {
  const recent = last !== null && now - last.at <= RECENT_MS;
  const items: HeroItem[] = allTiles
    .filter((tile) => tile.id !== 'fixes')
    .flatMap((tile) => {
      const state = areaState(areas, tile.id, now);
      if (state !== 'warn' && state !== 'bad') return [];
      const a = areas[tile.id];
      return [{ id: tile.id, state, fresh: a?.fresh === true, line: a?.say ? areaLine(a, state) : '' }];
    })
    .sort((x, y) => (x.state === y.state ? Number(y.fresh) - Number(x.fresh) : x.state === 'bad' ? -1 : 1));
  const known = allTiles.some((tile) => tile.id !== 'fixes' && areaState(areas, tile.id, now) !== 'unknown');
  const tips = recent && !known ? last!.found : 0;
  const bad = recent && (known ? items.some((i) => i.state === 'bad') : (last!.important ?? 0) > 0);
  const title = recent ? (bad ? 'home.hero.bad_title' : 'home.hero.ok_title') : 'home.title';
  let lead: string | null = null;
  if (!(recent && items.length > 0)) {
    lead = recent && tips > 0 ? t('home.hero.tips_lead', { count: tips }) : t(recent ? 'home.hero.ok_lead' : 'home.lead');
  }
  // The hero lists problems only for a recent check.
  return { recent, items: recent ? items : [], tips, bad, title, lead };
}

const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

export function statusLine(last: LastCheck | null, now: number, lang: string): string {
  if (!last) return t('home.status.never');
  const at = new Date(last.at);
  const when = formatClock(at, lang);
  if (sameDay(at, new Date(now))) return t('home.hero.checked', { when });
  const day = new Intl.DateTimeFormat(lang, { day: 'numeric', month: 'long' }).format(at);
  return t('home.hero.checked_day', { when, day });
}

/**
 * How many hero items to show, given each item's bottom edge measured from the
 * top of the list and the room the list has. When something has to go, items
 * ending close to the bottom go too, to leave room for the "more" line.
 */
export function fittingItems(bottoms: number[], room: number, margin = 26): number {
  if (bottoms.length === 0) return 0;
  let n = bottoms.findIndex((b) => b > room);
  if (n < 0) n = bottoms.length;
  if (n < bottoms.length) while (n > 0 && bottoms[n - 1] > room - margin) n--;
  return Math.max(1, n);
}

export interface Box {
  left: number;
  top: number;
  bottom: number;
}

/** Where a tile's tip goes: just right of its left edge, below it or above when there is no room. */
export function tipPosition(tile: Box, tip: { width: number; height: number }, win: { width: number; height: number }) {
  const edge = 8;
  const left = Math.max(edge, Math.min(tile.left + 12, win.width - tip.width - edge));
  const below = tile.bottom + 6;
  const top = below + tip.height > win.height - edge ? Math.max(edge, tile.top - 6 - tip.height) : below;
  return { left, top };
}
