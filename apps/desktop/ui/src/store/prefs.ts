import { isLanguage } from '../i18n/languages';
import { STORAGE_KEYS, createPersistedStore } from './persist';
import { loadPersisted } from './storage';

export type Theme = 'system' | 'light' | 'dark';

export interface Prefs {
  onboarded: boolean;
  assistant: boolean;
  theme: Theme;
  language: string | null;
  sound: boolean;
  motion: boolean;
  autostart: boolean;
  autoCheck: boolean;
  upgradeTips: boolean;
  autopilot: boolean;
  autopilotAt: number;
  familyShare: boolean;
  familyName: string;
  familyNames: Record<string, string>;
  familyHelpSeen: string[];
  autopilotOfferUntil: number;
  familyOfferUntil: number;
  safariAskDone: boolean;
  trendAlerts: boolean;
  usageStats: boolean;
  knownApps: string[];
  pastHidden: boolean;
  voiceMic: string;
  voiceGain: number;
  voiceKeepBig: boolean;
}

export const PREFS_KEY = STORAGE_KEYS.prefs;

export const defaultPrefs: Prefs = {
  onboarded: false,
  assistant: true,
  theme: 'system',
  language: null,
  sound: true,
  motion: true,
  autostart: true,
  autoCheck: true,
  upgradeTips: true,
  autopilot: false,
  autopilotAt: 0,
  familyShare: false,
  familyName: '',
  familyNames: {},
  familyHelpSeen: [],
  autopilotOfferUntil: 0,
  familyOfferUntil: 0,
  safariAskDone: false,
  trendAlerts: true,
  usageStats: true,
  knownApps: [],
  pastHidden: false,
  voiceMic: '',
  voiceGain: 1,
  voiceKeepBig: false,
};

const stringList = (v: unknown) => Array.isArray(v) && v.every((x) => typeof x === 'string');

/** A stored field that does not fit its kind reads as its default. */
function validField(field: keyof Prefs, v: unknown): boolean {
  switch (field) {
    case 'theme':
      return v === 'system' || v === 'light' || v === 'dark';
    case 'language':
      return v === null || isLanguage(v);
    case 'familyNames':
      return typeof v === 'object' && v !== null && !Array.isArray(v) && Object.values(v).every((x) => typeof x === 'string');
    case 'familyHelpSeen':
    case 'knownApps':
      return stringList(v);
    default: {
      const def = defaultPrefs[field];
      if (typeof def === 'number') return typeof v === 'number' && Number.isFinite(v);
      return typeof v === typeof def;
    }
  }
}

export function loadPrefs(): Prefs {
  return loadPersisted(PREFS_KEY, defaultPrefs, validField);
}

export const prefsStore = createPersistedStore<Prefs>(PREFS_KEY, defaultPrefs, { valid: validField });

export function currentPrefs(): Prefs {
  const s = prefsStore.getState() as unknown as Record<string, unknown>;
  const out = {} as Record<string, unknown>;
  for (const k of Object.keys(defaultPrefs)) out[k] = s[k];
  return out as unknown as Prefs;
}

/** Reads the stored preferences again, as a fresh page does. */
export function reloadPrefs() {
  prefsStore.getState().reload();
}
