import { create } from 'zustand';
import type { FixOutcome, FixReply } from '../bridge/commands';
import { readJson, writeJson } from './storage';

export type Screen =
  | 'home' | 'topic' | 'done' | 'network' | 'repair' | 'assistant' | 'history' | 'notices' | 'settings' | 'family' | 'signin';
export type TopicId = 'all' | 'disk' | 'slow' | 'adware';

export interface LastCheck {
  at: number;
  found: number;
  important?: number;
}

export const LASTCHECK_KEY = 'kolvex.lastcheck';
const TRAIL_MAX = 8;
// Top-level screens: reaching one starts a new trail.
const ROOTS: Screen[] = ['home', 'assistant', 'history', 'notices', 'settings'];

export function readLastCheck(value: unknown = readJson(LASTCHECK_KEY)): LastCheck | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.at !== 'number' || !(v.at > 0) || typeof v.found !== 'number' || !(v.found >= 0)) return null;
  const out: LastCheck = { at: v.at, found: v.found };
  if (typeof v.important === 'number' && v.important >= 0 && v.important <= v.found) out.important = v.important;
  return out;
}

export interface NavState {
  screen: Screen;
  trail: Screen[];
  draft: string;
  report: unknown;
  topic: TopicId | null;
  outcomes: FixOutcome[];
  restorePoint: boolean;
  autoResult: unknown;
  preset: unknown;
  lastCheck: LastCheck | null;
  repairFocus: string | null;
  settingsAsk: { tab: string; n: number } | null;
  familyAsk: string | null;
  familyJoin: string | null;
  familyJoinRetry: boolean;
}

interface NavActions {
  go: (screen: Screen) => void;
  back: () => void;
  check: (topic: TopicId) => void;
  openRepair: (part: string | null) => void;
  openFamily: (ask?: string | null) => void;
  openNotices: () => void;
  openAccount: () => void;
  ask: (text: string) => void;
  showDone: (reply: FixReply) => void;
}

const pushed = (trail: Screen[], current: Screen) => [...trail, current].slice(-TRAIL_MAX);

export function initialNav(): NavState {
  return {
    screen: 'home',
    trail: [],
    draft: '',
    report: null,
    topic: null,
    outcomes: [],
    restorePoint: false,
    autoResult: null,
    preset: null,
    lastCheck: readLastCheck(),
    repairFocus: null,
    settingsAsk: null,
    familyAsk: null,
    familyJoin: null,
    familyJoinRetry: false,
  };
}

export const navStore = create<NavState & NavActions>()((set, get) => ({
  ...initialNav(),
  go: (screen) => {
    const { screen: current, trail } = get();
    if (screen === current) return;
    let next: Screen[];
    if (ROOTS.includes(screen)) next = [];
    else if (trail.includes(screen)) next = trail.slice(0, trail.indexOf(screen));
    else next = pushed(trail, current);
    set({ screen, trail: next });
  },
  back: () => {
    const trail = get().trail;
    if (trail.length === 0) {
      set({ screen: 'home', trail: [] });
      return;
    }
    set({ screen: trail[trail.length - 1], trail: trail.slice(0, -1) });
  },
  check: (topic) => {
    const { screen, trail } = get();
    set({ screen: 'topic', topic, trail: screen === 'topic' ? trail : pushed(trail, screen) });
  },
  openRepair: (part) => {
    const { screen, trail } = get();
    set({ screen: 'repair', repairFocus: part, trail: pushed(trail, screen) });
  },
  openFamily: (ask = null) => {
    const { screen, trail } = get();
    set({ screen: 'family', familyAsk: ask ?? null, trail: screen === 'family' ? trail : pushed(trail, screen) });
  },
  openNotices: () => set({ screen: 'notices', trail: [] }),
  openAccount: () => set((s) => ({ screen: 'settings', trail: [], settingsAsk: { tab: 'account', n: (s.settingsAsk?.n ?? 0) + 1 } })),
  ask: (text) => set({ screen: 'assistant', draft: text, trail: [] }),
  showDone: (reply) => set({ screen: 'done', trail: [], outcomes: reply.outcomes, restorePoint: reply.restore_point }),
}));

// The last check outlives the page; everything else starts fresh.
navStore.subscribe((s, prev) => {
  if (s.lastCheck !== prev.lastCheck && s.lastCheck !== null) writeJson(LASTCHECK_KEY, s.lastCheck);
});
