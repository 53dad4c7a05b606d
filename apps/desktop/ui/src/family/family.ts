// The family client: the list the API keeps, what this computer shares of
// its last check, suggestions and help requests between the computers.

import { create } from 'zustand';
import { isDesktop } from '../bridge/bridge';
import { computerName } from '../bridge/commands';
import { apiRequest, readBody, siteOrigin } from '../api/client';
import { refreshAccount } from '../account/account';
import { gatherPrivateNames } from '../assistant/privateNames';
import { redact } from '../assistant/redact';
import { notifyUser } from '../frame/notices';
import { t } from '../i18n';
import { prefsStore } from '../store/prefs';
import { STORAGE_KEYS } from '../store/persist';
import { readKey } from '../store/storage';
import { countEvent } from '../usage';
import { familyListStore, type FamilyComputer, type HelpRequest, type SharedFinding, type Suggestion } from './list';

export { familyListStore, type FamilyComputer, type HelpRequest, type SharedFinding, type Suggestion } from './list';

export interface Incoming {
  suggestion: Suggestion;
  who: string | null;
  args: Record<string, string | number>;
}
export const familyIncomingStore = create<{ incoming: Incoming[] }>(() => ({ incoming: [] }));

const DAY_MS = 86_400_000;
const NAME_MAX = 40;
const HELP_MAX = 280;
const SHARED_MAX = 20;
const SEEN_MAX = 30;
const SHARED_ARGS = ['drive', 'days', 'count', 'clean_bytes', 'free_gb', 'host'];
const SAFE_TEXT = /^[A-Za-z0-9.-]{1,60}$/;

const cut = (s: string, n: number) => Array.from(s).slice(0, n).join('');
const arr = <T>(v: T[] | undefined | null): T[] => (Array.isArray(v) ? v : []);

// ---- what leaves the computer --------------------------------------------------

interface ReportFinding {
  id: string;
  severity: string;
  recipe_id: string | null;
  args: Record<string, unknown>;
}

/** Only counts and short plain words go out: names, lists and paths stay here. */
export function familyFindings(findings: readonly ReportFinding[]): SharedFinding[] {
  return findings.slice(0, SHARED_MAX).map((f) => {
    const args: Record<string, string | number> = {};
    for (const name of SHARED_ARGS) {
      const v = f.args?.[name];
      if (typeof v === 'number' && Number.isFinite(v)) args[name] = v;
      // A ".local" host is a computer on the home network, named after its owner.
      else if (typeof v === 'string' && SAFE_TEXT.test(v) && !/\.local\.?$/i.test(v)) args[name] = v;
    }
    return { id: f.id, severity: f.severity, recipe: f.recipe_id ?? null, args };
  });
}

// ---- derived per computer ---------------------------------------------------------

export const openHelp = (c: FamilyComputer) => arr(c.help).filter((h) => h.state === 'open' || h.state === 'call');

export function daysStale(c: FamilyComputer, now = Date.now()): number | null {
  if (!c.status) return null;
  const at = Date.parse(c.status.checkedAt);
  if (!Number.isFinite(at)) return null;
  const days = Math.floor((now - at) / DAY_MS);
  return days >= 3 ? days : null;
}

export type FamilyState = 'fine' | 'look' | 'unknown';

export function familyState(c: FamilyComputer, now = Date.now()): FamilyState {
  if (!c.here && arr(c.help).some((h) => h.state === 'open')) return 'look';
  if (!c.status || !Number.isFinite(Date.parse(c.status.checkedAt)) || daysStale(c, now) !== null) return 'unknown';
  return arr(c.status.findings).some((f) => f.severity !== 'info') ? 'look' : 'fine';
}

export function displayName(c: FamilyComputer, list: readonly FamilyComputer[], names: Record<string, string> = prefsStore.getState().familyNames): string {
  const own = names[c.id]?.trim();
  if (own) return own;
  const shared = c.status?.name?.trim();
  if (shared) return shared;
  const n = list.filter((x) => !x.here).findIndex((x) => x.id === c.id) + 1;
  return t('family.computer', { n: n > 0 ? n : 1 });
}

export function rowLine(c: FamilyComputer, now = Date.now()): string {
  if (!c.here && arr(c.help).some((h) => h.state === 'open')) return t('family.row.asks');
  if (!c.status) return t('family.row.not_shared');
  const days = daysStale(c, now);
  if (days !== null) return t('family.row.days', { count: days });
  return t(`family.row.${familyState(c, now)}`);
}

export function joinUrl(code: string): string {
  return `${siteOrigin()}/join#${code}`;
}

// ---- requests ------------------------------------------------------------------------

const ok = (r: Response | null) => !!r && r.ok;

function sampleFamily(): FamilyComputer[] | null {
  if (readKey(STORAGE_KEYS.previewFamily) === 'none') return null;
  const now = Date.now();
  return [
    { id: 'here', here: true, status: null, suggestions: [], help: [], joined: false, linked: true, watch: false },
    {
      id: 'c1',
      here: false,
      status: {
        name: 'Grandma',
        checkedAt: new Date(now - 3_600_000).toISOString(),
        findings: [
          { id: 'junk_files', severity: 'suggestion', recipe: 'free_disk_space', args: { clean_bytes: 2_400_000_000 } },
          { id: 'restart_needed', severity: 'slows_pc', recipe: null, args: { days: 12 } },
        ],
      },
      suggestions: [{ id: 's1', from: 'here', finding: 'junk_files', recipe: 'free_disk_space', at: new Date(now - 600_000).toISOString(), state: 'waiting' }],
      help: [],
    },
    { id: 'c2', here: false, status: { name: 'Dad', checkedAt: new Date(now - 86_400_000).toISOString(), findings: [] }, suggestions: [], help: [] },
  ];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const objects = (v: unknown) => (Array.isArray(v) ? v.filter(isObject) : []);

const str = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const oneOf = <T extends string>(v: unknown, allowed: readonly T[]): T | null => (allowed.includes(v as T) ? (v as T) : null);
const SUGGESTION_STATES = ['waiting', 'done', 'declined'] as const;
const HELP_STATES = ['open', 'call', 'done', 'closed'] as const;

function readArgs(v: unknown): Record<string, string | number> {
  const args: Record<string, string | number> = {};
  if (!isObject(v)) return args;
  for (const [k, x] of Object.entries(v)) {
    if (typeof x === 'string' || (typeof x === 'number' && Number.isFinite(x))) args[k] = x;
  }
  return args;
}

function readFinding(v: Record<string, unknown>): SharedFinding | null {
  if (typeof v.id !== 'string') return null;
  return { id: v.id, severity: str(v.severity) ?? '', recipe: str(v.recipe), args: readArgs(v.args) };
}

function readSuggestion(v: Record<string, unknown>): Suggestion | null {
  const state = oneOf(v.state, SUGGESTION_STATES);
  if (typeof v.id !== 'string' || typeof v.finding !== 'string' || state === null) return null;
  return { id: v.id, from: str(v.from) ?? '', finding: v.finding, recipe: str(v.recipe), at: str(v.at) ?? '', state };
}

function readHelp(v: Record<string, unknown>): HelpRequest | null {
  const state = oneOf(v.state, HELP_STATES);
  if (typeof v.id !== 'string' || typeof v.text !== 'string' || state === null) return null;
  return { id: v.id, state, text: v.text, by: str(v.by), finding: str(v.finding) };
}

const readList = <T,>(v: unknown, read: (x: Record<string, unknown>) => T | null): T[] =>
  objects(v)
    .map(read)
    .filter((x): x is T => x !== null);

/**
 * A computer as the API sent it, read field by field, so one odd entry cannot
 * break the screen: an entry whose fields have the wrong type is left out.
 */
function readComputer(v: unknown): FamilyComputer | null {
  if (!isObject(v) || typeof v.id !== 'string') return null;
  const st = v.status;
  const status = isObject(st)
    ? { name: str(st.name) ?? '', checkedAt: str(st.checkedAt) ?? '', findings: readList(st.findings, readFinding) }
    : null;
  const out: FamilyComputer = {
    id: v.id,
    here: v.here === true,
    status,
    suggestions: readList(v.suggestions, readSuggestion),
    help: readList(v.help, readHelp),
  };
  for (const flag of ['joined', 'linked', 'watch'] as const) {
    if (typeof v[flag] === 'boolean') out[flag] = v[flag];
  }
  return out;
}

export async function refreshFamily(): Promise<FamilyComputer[] | null> {
  if (!isDesktop()) {
    const list = sampleFamily();
    familyListStore.setState({ list });
    return list;
  }
  const keep = () => familyListStore.getState().list ?? null;
  const res = await apiRequest('/v1/family');
  if (!res || res.status >= 500) {
    familyListStore.setState({ list: keep() });
    return keep();
  }
  let list: FamilyComputer[] | null = null;
  if (res.ok) {
    const body = await readBody(res);
    if (body === undefined) {
      familyListStore.setState({ list: keep() });
      return keep();
    }
    const computers = (body as { computers?: unknown } | null)?.computers;
    list = Array.isArray(computers) ? computers.map(readComputer).filter((c): c is FamilyComputer => c !== null) : null;
  }
  familyListStore.setState({ list });
  return list;
}

// Reports go out one at a time. Two checks often end moments apart (the
// owner's and the automatic one, both started before either ended) with the
// same findings: the second is then the same report, and it is the one
// already on its way rather than a second request. A different one waits
// for it, so the last report sent is the last one wanted.
let lastReport: { body: string; done: Promise<boolean>; settled: boolean } | null = null;

export function reportFamily(name: string, findings: readonly ReportFinding[]): Promise<boolean> {
  const body = { name: cut(name.trim(), NAME_MAX), findings: familyFindings(findings) };
  const text = JSON.stringify(body);
  const before = lastReport && !lastReport.settled ? lastReport : null;
  if (before?.body === text) return before.done;
  const send = async () => {
    if (before) await before.done.catch(() => false);
    return ok(await apiRequest('/v1/family/report', body).catch(() => null));
  };
  const entry = { body: text, done: send(), settled: false };
  lastReport = entry;
  const settle = () => {
    entry.settled = true;
  };
  entry.done.then(settle, settle);
  return entry.done;
}

export const stopSharing = async () => ok(await apiRequest('/v1/family/stop', {}));
export const suggestFix = async (to: string, finding: string) => ok(await apiRequest('/v1/family/suggest', { to, finding }));
export const answerSuggestion = async (id: string, state: 'done' | 'declined') => ok(await apiRequest('/v1/family/answer', { id, state }));

export async function askHelp(finding: string | null, text: string): Promise<'ok' | 'limit' | 'failed'> {
  const names = await gatherPrivateNames().catch(() => ({}));
  const res = await apiRequest('/v1/family/help', { finding, text: cut(redact(text, names), HELP_MAX) });
  if (res?.status === 429) return 'limit';
  if (!ok(res)) return 'failed';
  countEvent('family_help');
  await refreshFamily();
  return 'ok';
}

export async function answerHelp(id: string, state: 'call' | 'done' | 'closed', to?: string): Promise<boolean> {
  const body: Record<string, unknown> = {};
  if (to !== undefined) body.to = to;
  body.id = id;
  body.state = state;
  if (!ok(await apiRequest('/v1/family/help_answer', body))) return false;
  await refreshFamily();
  return true;
}

export type InviteResult = { code: string; expires: string } | 'full' | 'sign_in' | 'failed';

export async function createInvite(): Promise<InviteResult> {
  const res = await apiRequest('/v1/family/invite', {});
  if (res?.status === 409) return 'full';
  if (res?.status === 401) return 'sign_in';
  if (!ok(res)) return 'failed';
  countEvent('family_invite');
  const body = (await readBody(res!)) as { code?: unknown; expires?: unknown } | null | undefined;
  if (typeof body?.code !== 'string' || typeof body?.expires !== 'string') return 'failed';
  return { code: body.code, expires: body.expires };
}

export type JoinResult = 'ok' | 'not_found' | 'full' | 'sign_in' | 'failed';

export async function joinFamily(code: string): Promise<JoinResult> {
  const res = await apiRequest('/v1/family/join', { code });
  const byStatus: Record<number, JoinResult> = { 404: 'not_found', 409: 'full', 401: 'sign_in' };
  if (res && byStatus[res.status]) return byStatus[res.status];
  if (!ok(res)) return 'failed';
  await refreshAccount();
  return 'ok';
}

export async function leaveFamily(): Promise<boolean> {
  if (!ok(await apiRequest('/v1/family/leave', {}))) return false;
  await refreshAccount();
  return true;
}

/** This computer's shared name, taken from the system once when none is set. */
export async function ensureFamilyName(): Promise<string> {
  const set = prefsStore.getState().familyName.trim();
  if (set !== '') return set;
  const name = cut(await computerName(), NAME_MAX);
  if (name !== '') prefsStore.getState().set({ familyName: name });
  return name;
}

// ---- incoming suggestions and help announcements -----------------------------------------

export async function refreshIncoming(): Promise<void> {
  if (!isDesktop()) return;
  const list = await refreshFamily();
  if (!list) return;
  const here = list.find((c) => c.here);
  const mine = new Map(arr(here?.status?.findings).map((f) => [f.id, f.args ?? {}]));
  const incoming = arr(here?.suggestions)
    .filter((s) => s.state === 'waiting')
    .map((s) => {
      const sender = list.find((c) => c.id === s.from);
      const who = sender?.status?.name?.trim() || null;
      return { suggestion: s, who, args: mine.get(s.finding) ?? {} };
    });
  familyIncomingStore.setState({ incoming });

  for (const c of list) {
    if (c.here) continue;
    for (const h of arr(c.help)) {
      if (h.state !== 'open') continue;
      const seen = prefsStore.getState().familyHelpSeen;
      if (seen.includes(h.id)) continue;
      // Marked before the notice goes out, so overlapping refreshes announce it once.
      prefsStore.getState().set({ familyHelpSeen: [...seen, h.id].slice(-SEEN_MAX) });
      void notifyUser(t('family.help.title', { who: displayName(c, list) }), h.text, 'family');
    }
  }
}

/** Takes answered suggestions off the home screen at once; the answer is sent after. */
export function answerIncoming(ids: readonly string[], state: 'done' | 'declined'): void {
  if (ids.length === 0) return;
  familyIncomingStore.setState((s) => ({ incoming: s.incoming.filter((i) => !ids.includes(i.suggestion.id)) }));
  for (const id of ids) void answerSuggestion(id, state);
}
