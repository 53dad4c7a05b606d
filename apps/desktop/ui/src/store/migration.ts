// Profiles of the program's earlier name kept their state under "vrn." keys.
// Once per profile their values are carried over to the "kolvex." keys; where
// both exist they are merged so neither side's history is lost.

import { isObject } from './storage';

const MARKER = 'kolvex.migrated.vrn';
const DAY_MS = 86_400_000;

type Rule = (older: string, newer: string) => string;

function parse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Runs `merge` on the parsed stores; without a newer state the older text stays whole. */
function mergeStores(merge: (older: Record<string, unknown>, newer: Record<string, unknown>) => Record<string, unknown>): Rule {
  return (olderText, newerText) => {
    const newer = parse(newerText);
    if (!isObject(newer) || !isObject(newer.state)) return olderText;
    const older = parse(olderText);
    const olderState = isObject(older) && isObject(older.state) ? older.state : {};
    return JSON.stringify({ ...newer, state: merge(olderState, newer.state) });
  };
}

const atOf = (v: unknown): number => (isObject(v) && typeof v.at === 'number' && Number.isFinite(v.at) ? v.at : 0);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

const trends = mergeStores((older, newer) => {
  const newerSamples = list(newer.samples);
  const days = new Set(newerSamples.filter((s) => isObject(s) && typeof s.at === 'number').map((s) => Math.floor(atOf(s) / DAY_MS)));
  const carried = list(older.samples).filter(
    (s) => isObject(s) && typeof s.at === 'number' && Number.isFinite(s.at) && !days.has(Math.floor(s.at / DAY_MS)),
  );
  const samples = [...carried, ...newerSamples].sort((a, b) => atOf(a) - atOf(b));
  return { ...newer, samples };
});

const health = mergeStores((older, newer) => {
  const olderAreas = isObject(older.areas) ? older.areas : {};
  const newerAreas = isObject(newer.areas) ? newer.areas : {};
  const areas: Record<string, unknown> = { ...olderAreas };
  for (const [area, rec] of Object.entries(newerAreas)) {
    if (!(area in olderAreas) || atOf(olderAreas[area]) <= atOf(rec)) areas[area] = rec;
  }
  return { ...newer, areas };
});

const chats = mergeStores((older, newer) => {
  const mine = list(newer.chats);
  const ids = new Set(mine.map((c) => (isObject(c) ? c.id : undefined)));
  const carried = list(older.chats).filter((c) => isObject(c) && !ids.has(c.id));
  const all = [...mine, ...carried].sort((a, b) => atOf(b) - atOf(a)).slice(0, 30);
  return { ...newer, chats: all };
});

const lastcheck: Rule = (older, newer) => (atOf(parse(older)) > atOf(parse(newer)) ? older : newer);
const keepNewer: Rule = (_older, newer) => newer;
const trayHintShown: Rule = (older, newer) => (older !== '' ? older : newer);

const RULES: Record<string, Rule> = {
  trends,
  health,
  lastcheck,
  chats,
  prefs: keepNewer,
  license: keepNewer,
  'license.auto': keepNewer,
  signedin: keepNewer,
  trayHintShown,
};

export function storageMigration(storage: Storage | null = safeLocalStorage()): void {
  if (!storage) return;
  try {
    if (storage.getItem(MARKER) !== null) return;
    for (const [name, rule] of Object.entries(RULES)) {
      const older = storage.getItem(`vrn.${name}`);
      if (older === null) continue;
      const newer = storage.getItem(`kolvex.${name}`);
      storage.setItem(`kolvex.${name}`, newer === null ? older : rule(older, newer));
    }
    storage.setItem(MARKER, '1');
  } catch {
    // Without the marker the migration simply runs again at the next start.
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
