// The screens' parts of the page and the reading of them.

import type { ComponentType } from 'react';
import type { Screen } from '../store/nav';

// The home screen comes with the page; every other screen is a part of the
// page of its own, read from the program's assets when first opened, so the
// first screen does not wait for code the owner may never use. Once the page
// is idle they are all read ahead, and opening one is then as quick as before.
export const LOADERS = {
  topic: () => import('../topic/TopicScreen').then((m) => m.TopicScreen),
  done: () => import('../screens/DoneScreen').then((m) => m.DoneScreen),
  network: () => import('../screens/NetworkScreen').then((m) => m.NetworkScreen),
  repair: () => import('../screens/RepairScreen').then((m) => m.RepairScreen),
  assistant: () => import('../screens/AssistantScreen').then((m) => m.AssistantScreen),
  history: () => import('../screens/HistoryScreen').then((m) => m.HistoryScreen),
  notices: () => import('../frame/NoticesScreen').then((m) => m.NoticesScreen),
  settings: () => import('../screens/SettingsScreen').then((m) => m.SettingsScreen),
  family: () => import('../screens/FamilyScreen').then((m) => m.FamilyScreen),
  signin: () => import('../screens/SignInScreen').then((m) => m.SignInScreen),
} satisfies Record<Exclude<Screen, 'home'>, () => Promise<ComponentType<object>>>;

/** The screens read so far; the home screen is the page's own and is not listed. */
export const loaded: Partial<Record<Screen, ComponentType>> = {};
const loading = new Map<Screen, Promise<ComponentType>>();

export function loadScreen(name: keyof typeof LOADERS): Promise<ComponentType> {
  let pending = loading.get(name);
  if (!pending) {
    pending = LOADERS[name]().then((c: ComponentType) => (loaded[name] = c));
    // A part that could not be read is tried again the next time.
    pending.catch(() => loading.delete(name));
    loading.set(name, pending);
  }
  return pending;
}

/** Reads every screen's part; the page does it by itself once idle. */
export function loadAllScreens(): Promise<unknown> {
  return Promise.all(Object.keys(LOADERS).map((name) => loadScreen(name as keyof typeof LOADERS)));
}

