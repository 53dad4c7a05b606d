import { create } from 'zustand';
import { loadPersisted, savePersisted } from './storage';

/** Every key the page keeps in local storage, with its owner's meaning. */
export const STORAGE_KEYS = {
  prefs: 'kolvex.prefs',
  notices: 'kolvex.notices',
  lastcheck: 'kolvex.lastcheck',
  updateSkip: 'kolvex.update.skip',
  trayHintShown: 'kolvex.trayHintShown',
  migrated: 'kolvex.migrated.vrn',
  trends: 'kolvex.trends',
  health: 'kolvex.health',
  choices: 'kolvex.choices',
  heavyAt: 'kolvex.heavy_at',
  copiesTotal: 'kolvex.copies_total',
  chats: 'kolvex.chats',
  drafts: 'kolvex.drafts',
  signedin: 'kolvex.signedin',
  account: 'kolvex.account',
  emails: 'kolvex.emails',
  previewFamily: 'kolvex.preview.family',
  events: 'kx.events',
  eventsDay: 'kx.events.day',
  ping: 'kx.ping',
  prices: 'kx.prices',
} as const;

export interface Persisted<T> {
  /** Merges the given fields into the record and writes the whole record. */
  set: (patch: Partial<T>) => void;
  /** Reads the stored record again, as a fresh page would. */
  reload: () => void;
}

/**
 * A store kept under one key as {"state": fields, "version": n}: written
 * whole after every change, read field by field over the defaults, and still
 * working in memory when storage fails.
 */
export function createPersistedStore<T extends object>(
  key: string,
  defaults: T,
  opts: {
    version?: number;
    valid?: (field: keyof T, value: unknown) => boolean;
    /** Mends a record as read (older forms, damaged entries) before the page uses it. */
    clean?: (state: T) => T;
  } = {},
) {
  const version = opts.version ?? 0;
  const load = () => {
    const state = loadPersisted(key, defaults, opts.valid);
    return opts.clean ? opts.clean(state) : state;
  };
  const fields = (s: T): T => {
    const out = {} as Record<string, unknown>;
    for (const k of Object.keys(defaults)) out[k] = (s as Record<string, unknown>)[k];
    return out as T;
  };
  return create<T & Persisted<T>>()((set, get) => ({
    ...load(),
    set: (patch) => {
      set(patch as Partial<T & Persisted<T>>);
      savePersisted(key, fields(get()), version);
    },
    reload: () => set(load() as Partial<T & Persisted<T>>),
  }));
}
