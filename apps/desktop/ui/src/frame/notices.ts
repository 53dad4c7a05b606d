// In-app notices, tray attention and the one way to tell the owner
// something: a notice, the tray badge and a system notification.

import { create } from 'zustand';
import { isDesktop } from '../bridge/bridge';
import { macNotify, notificationPermissionGranted, trayAttention, trayLabels } from '../bridge/commands';
import { t } from '../i18n';
import { isMac } from '../platform';
import { STORAGE_KEYS } from '../store/persist';
import { isObject, loadPersisted, readKey, savePersisted, writeKey } from '../store/storage';

export type NoticeTarget = 'results' | 'family' | 'history' | 'update';
export interface Notice {
  at: number;
  title: string;
  body: string;
  go?: NoticeTarget;
}
export type NoticeTab = 'home' | 'family' | 'history';

const MAX_NOTICES = 50;
const TARGETS: NoticeTarget[] = ['results', 'family', 'history', 'update'];
const TAB_OF: Partial<Record<NoticeTarget, NoticeTab>> = { results: 'home', family: 'family', history: 'history' };

function validNotice(v: unknown): v is Notice {
  if (!isObject(v)) return false;
  if (typeof v.at !== 'number' || typeof v.title !== 'string' || typeof v.body !== 'string') return false;
  return v.go === undefined || TARGETS.includes(v.go as NoticeTarget);
}

interface NoticesFields {
  list: Notice[];
  seen: number;
  tabs: Record<string, number>;
}
interface NoticesActions {
  add: (title: string, body: string, at?: number, go?: NoticeTarget) => void;
  markSeen: (at?: number) => void;
  markTab: (tab: NoticeTab, at?: number) => void;
  /** Replaces fields and stores the whole record. */
  set: (patch: Partial<NoticesFields>) => void;
  reload: () => void;
}

const NOTICE_DEFAULTS: NoticesFields = { list: [], seen: 0, tabs: {} };
const validNotices = (field: keyof NoticesFields, v: unknown) => {
  if (field === 'list') return Array.isArray(v) && v.every(validNotice);
  if (field === 'seen') return typeof v === 'number' && Number.isFinite(v);
  return isObject(v) && Object.values(v).every((x) => typeof x === 'number');
};
const loadNotices = () => loadPersisted(STORAGE_KEYS.notices, NOTICE_DEFAULTS, validNotices);

export const noticesStore = create<NoticesFields & NoticesActions>()((set, get) => {
  const save = (patch: Partial<NoticesFields>) => {
    set(patch);
    const { list, seen, tabs } = get();
    savePersisted(STORAGE_KEYS.notices, { list, seen, tabs });
  };
  return {
    ...loadNotices(),
    add: (title, body, at = Date.now(), go) => {
      const notice: Notice = go ? { at, title, body, go } : { at, title, body };
      save({ list: [notice, ...get().list].slice(0, MAX_NOTICES) });
    },
    markSeen: (at = Date.now()) => save({ seen: at }),
    markTab: (tab, at = Date.now()) => save({ tabs: { ...get().tabs, [tab]: at } }),
    set: save,
    reload: () => set(loadNotices()),
  };
});

export const addNotice = (title: string, body: string, at = Date.now(), go?: NoticeTarget) => noticesStore.getState().add(title, body, at, go);
export const markSeen = (at = Date.now()) => noticesStore.getState().markSeen(at);
export const markTab = (tab: NoticeTab, at = Date.now()) => noticesStore.getState().markTab(tab, at);

export function hasUnread(s: NoticesFields = noticesStore.getState()): boolean {
  return s.list.length > 0 && s.list[0].at > s.seen;
}
export function unreadCount(tab: NoticeTab, s: NoticesFields = noticesStore.getState()): number {
  const since = Math.max(s.tabs[tab] ?? 0, s.seen);
  return s.list.filter((n) => n.go !== undefined && TAB_OF[n.go] === tab && n.at > since).length;
}

// ---- tray attention --------------------------------------------------------

export const attentionStore = create<{ on: boolean }>(() => ({ on: false }));
let hiddenToTray = false;

export function markHiddenToTray(on = true) {
  hiddenToTray = on;
}

export function isWindowInFront(): boolean {
  if (hiddenToTray) return false;
  if (typeof document === 'undefined') return false;
  return document.hasFocus() && !document.hidden;
}

function setTrayAttention(on: boolean) {
  attentionStore.setState({ on });
  if (!isDesktop()) return;
  void trayAttention(on, t(on ? 'tray.tooltip_new' : 'tray.tooltip'));
}

export function raiseTrayAttention() {
  if (isWindowInFront() || attentionStore.getState().on) return;
  setTrayAttention(true);
}
export function clearTrayAttention() {
  if (!attentionStore.getState().on) return;
  setTrayAttention(false);
}

export function setTrayLabels() {
  if (!isDesktop()) return;
  void trayLabels(t('tray.open'), t('tray.quit'), t(attentionStore.getState().on ? 'tray.tooltip_new' : 'tray.tooltip'));
}

// ---- system notifications -------------------------------------------------

/** The shell's notification facility: asks for permission when undecided. */
async function shellNotification(title: string, body: string): Promise<void> {
  if (typeof Notification === 'undefined') return;
  let allowed = Notification.permission === 'granted';
  if (!allowed && Notification.permission !== 'denied') {
    allowed = (await notificationPermissionGranted()) === true;
    if (!allowed) allowed = (await Notification.requestPermission()) === 'granted';
  }
  if (allowed) new Notification(title, { body });
}

export async function notifyUser(title: string, body: string, go?: NoticeTarget): Promise<void> {
  if (!isDesktop()) return;
  addNotice(title, body, Date.now(), go);
  raiseTrayAttention();
  try {
    if (isMac()) await macNotify(title, body);
    else await shellNotification(title, body);
  } catch {
    // The notice is in the list; a system notification is only a courtesy.
  }
}

/** Once per profile, after the first close into the tray. */
export async function showTrayHint(): Promise<void> {
  if (readKey(STORAGE_KEYS.trayHintShown) !== null) return;
  writeKey(STORAGE_KEYS.trayHintShown, '1');
  try {
    await shellNotification(t('tray.hint_title'), t('tray.hint_body'));
  } catch {
    // Refused or unavailable: the hint is not offered again.
  }
}
