// The body of one chat request: the owner's words, the conversation so far and
// a compact, machine-readable picture of this computer. Text arguments of
// findings can carry names and paths, so only numbers and flags are sent.

import type { ScanReport } from '../bridge/commands';
import { isMac } from '../platform';
import { assistantCatalog, assistantLinks } from './catalog';
import { redact, type PrivateNames } from './redact';
import type { ChatImage, ChatMessage, Diagnostics } from './types';

export const MESSAGE_MAX = 2000;
export const TURN_MAX = 4000;
export const HISTORY_MAX = 20;
export const DIAGNOSTICS_MAX = 60;
const KEY = /^[a-z0-9_]{1,64}$/;

const cut = (s: string, n: number) => s.slice(0, n);
type Report = Pick<ScanReport, 'findings' | 'fine' | 'defender_scan'> | null | undefined;

export function reportDiagnostics(report: Report, mac = isMac()): Diagnostics {
  const d: Diagnostics = { os: mac ? 'macos' : 'windows', checked: !!report };
  if (!report) return d;
  d.all_fine = cut((report.fine ?? []).join(','), 100);
  d.defender_scan_available = !mac && report.defender_scan === true;
  const room = () => Object.keys(d).length < DIAGNOSTICS_MAX;
  for (const f of report.findings ?? []) {
    if (!room()) break;
    if (!KEY.test(f.id) || f.id in d) continue;
    d[f.id] = f.severity;
    for (const [name, v] of Object.entries(f.args ?? {})) {
      if (!room()) break;
      const key = `${f.id}_${name}`;
      const usable = typeof v === 'boolean' || (typeof v === 'number' && Number.isFinite(v));
      if (usable && KEY.test(key) && !(key in d)) d[key] = v;
    }
  }
  return d;
}

/** Report diagnostics first, then the evidence, the first 60 of them. */
export function mergeDiagnostics(report: Diagnostics, evidence: Diagnostics): Diagnostics {
  const out: Diagnostics = {};
  for (const [k, v] of [...Object.entries(report), ...Object.entries(evidence)]) {
    if (Object.keys(out).length >= DIAGNOSTICS_MAX) break;
    if (!(k in out)) out[k] = v;
  }
  return out;
}

export interface HistoryTurn {
  role: 'user' | 'assistant';
  text: string;
}

export function chatHistory(messages: readonly ChatMessage[], privateNames: PrivateNames = {}): HistoryTurn[] {
  const turns: HistoryTurn[] = [];
  for (const m of messages) {
    if (m.from === 'user' && !m.local) turns.push({ role: 'user', text: cut(redact(m.text, privateNames), TURN_MAX) });
    else if (m.from === 'assistant') turns.push({ role: 'assistant', text: cut(redact(m.reply.text, privateNames), TURN_MAX) });
  }
  return turns.slice(-HISTORY_MAX);
}

export interface ChatInput {
  locale: string;
  message: string;
  history: readonly ChatMessage[];
  report: Report;
  followup?: 'not_helped' | null;
  image?: ChatImage | null;
  /** Gathered before sending when not given. */
  privateNames?: PrivateNames;
}

export function buildChatRequest(input: ChatInput & { evidence: Diagnostics }, mac = isMac()) {
  const body: Record<string, unknown> = {
    locale: input.locale,
    message: cut(redact(input.message, input.privateNames), MESSAGE_MAX),
    history: chatHistory(input.history, input.privateNames),
    diagnostics: mergeDiagnostics(reportDiagnostics(input.report, mac), input.evidence),
    catalog: assistantCatalog(input.report, mac),
    links: assistantLinks(mac),
  };
  if (input.followup) body.followup = input.followup;
  if (input.image) body.image = { media_type: input.image.media_type, data: input.image.data };
  return body;
}
