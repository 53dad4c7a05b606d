// Speaking instead of typing. Speech is recognised on this computer by the
// shell's voice commands; this controller walks through their phases:
// idle → (offer → downloading →) listening → recognising → idle.

import {
  voiceCancel,
  voiceDownload,
  voiceDownloadCancel,
  voiceDownloadProgress,
  voiceLevel,
  voiceStart,
  voiceStatus,
  voiceStop,
  type VoiceStatus,
} from '../bridge/commands';
import { prefsStore } from '../store/prefs';

export type VoicePhase = 'idle' | 'offer' | 'downloading' | 'listening' | 'recognising';
export type VoiceError =
  | 'cpu'
  | 'no_mic'
  | 'mic'
  | 'silent'
  | 'quiet'
  | 'recognise'
  | 'download'
  | 'download_check'
  | 'download_space'
  | 'download_failed';

export interface VoiceInputState {
  phase: VoicePhase;
  error: VoiceError | null;
  level: number;
  partial: string;
  status: VoiceStatus | null;
  percent: number;
  slow: boolean;
}

export const LEVEL_EVERY_MS = 120;
export const PROGRESS_EVERY_MS = 500;
export const SLOW_AFTER_MS = 15_000;
export const INPUT_MAX = 2000;

// What the HTTP client says when the connection is the trouble; a download
// that stopped this way continues where it stopped.
const NETWORK_TROUBLE =
  /^cancelled$|resolve|connect|timed? ?out|reset|refused|network|unreachable|ssl|tls|certificate|peer|server|proxy|transfer closed|recv|send|reply|http\/2|stream/i;

// The server's answer when it does not send the file. A busy or failing
// server (5xx), a time-out or a rate limit may pass; a refusal (gone,
// forbidden, a range it will not serve) answers the same on every retry.
const HTTP_STATUS = /^download: HTTP (\d{3})\b/;
const passingStatus = (status: number) => status >= 500 || status === 408 || status === 429;

const NO_SPACE = /no space left|ENOSPC|disk full|not enough space/i;

/**
 * Sorts a failed download into what the owner can do: wait for the internet,
 * fetch again after a bad file, free disk space, or nothing for now. The
 * shell's own words are English and technical, so they are never shown.
 */
export function downloadError(e: unknown): VoiceError {
  const text = typeof e === 'string' ? e : e instanceof Error ? e.message : '';
  if (text === 'the downloaded file is not the expected model') return 'download_check';
  const status = HTTP_STATUS.exec(text);
  if (status) return passingStatus(Number(status[1])) ? 'download' : 'download_failed';
  if (NO_SPACE.test(text)) return 'download_space';
  if (!text || NETWORK_TROUBLE.test(text)) return 'download';
  return 'download_failed';
}

export function downloadPercent(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.max(0, Math.min(99, Math.floor((done / total) * 100)));
}

/** The spoken words after what is typed, within the input's limit. */
export function appendSpoken(typed: string, spoken: string): string {
  const words = spoken.trim();
  if (!words) return typed;
  return (typed ? `${typed} ${words}` : words).slice(0, INPUT_MAX);
}

const initial: VoiceInputState = { phase: 'idle', error: null, level: 0, partial: '', status: null, percent: 0, slow: false };
const code = (e: unknown) => (typeof e === 'string' ? e : '');

export class VoiceInput {
  state: VoiceInputState = initial;
  private listeners = new Set<() => void>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private slowTimer: ReturnType<typeof setTimeout> | null = null;
  // Bumped by every dismissal: an answer to an older generation is ignored.
  private generation = 0;
  private stopping = false;
  private closed = false;

  constructor(
    private lang: () => string,
    private onText: (text: string) => void,
  ) {}

  subscribe = (f: () => void) => {
    this.listeners.add(f);
    return () => this.listeners.delete(f);
  };
  snapshot = () => this.state;

  private set(patch: Partial<VoiceInputState>) {
    if (this.closed) return;
    this.state = { ...this.state, ...patch };
    for (const f of this.listeners) f();
  }

  private clearTimers() {
    if (this.timer) clearInterval(this.timer);
    if (this.slowTimer) clearTimeout(this.slowTimer);
    this.timer = null;
    this.slowTimer = null;
  }

  private idle(patch: Partial<VoiceInputState> = {}) {
    this.clearTimers();
    this.set({ phase: 'idle', level: 0, partial: '', slow: false, ...patch });
  }

  press = () => {
    const { phase } = this.state;
    if (phase === 'idle' || phase === 'offer') void this.checkStatus();
    else if (phase === 'listening') void this.stop();
  };

  private async readStatus(): Promise<VoiceStatus | null> {
    try {
      const s = await voiceStatus();
      this.set({ status: s });
      return s;
    } catch {
      return null;
    }
  }

  private async checkStatus() {
    const gen = this.generation;
    this.set({ error: null });
    const s = await this.readStatus();
    if (gen !== this.generation) return;
    if (!s) return this.idle({ error: 'mic' });
    if (!s.supported) return this.idle({ error: 'cpu' });
    if (s.model) return this.start();
    this.set({ phase: 'offer' });
  }

  private async start() {
    const gen = ++this.generation;
    const { voiceMic, voiceGain } = prefsStore.getState();
    try {
      await voiceStart(voiceMic, voiceGain, { lang: this.lang() });
    } catch (e) {
      if (gen !== this.generation) return;
      const c = code(e);
      return this.idle({ error: c === 'no_mic' || c === 'cpu' ? c : 'mic' });
    }
    // Dismissed or left while the microphone was opening: close it again.
    if (gen !== this.generation) return void voiceCancel();
    this.clearTimers();
    this.set({ phase: 'listening', level: 0, partial: '', error: null });
    this.timer = setInterval(() => void this.poll(gen), LEVEL_EVERY_MS);
  }

  private async poll(gen: number) {
    let l;
    try {
      l = await voiceLevel();
    } catch {
      return;
    }
    if (gen !== this.generation || this.state.phase !== 'listening') return;
    this.set({ level: typeof l.level === 'number' ? l.level : 0, partial: typeof l.text === 'string' ? l.text : '' });
    if (l.ended) void this.stop();
  }

  stop = async () => {
    if (this.stopping || this.state.phase !== 'listening') return;
    this.stopping = true;
    const gen = this.generation;
    this.clearTimers();
    this.set({ phase: 'recognising', level: 0 });
    this.slowTimer = setTimeout(() => this.set({ slow: true }), SLOW_AFTER_MS);
    try {
      const text = await voiceStop(this.lang());
      if (gen !== this.generation) return;
      if (typeof text === 'string' && text.trim()) this.onText(text);
      this.idle();
      await this.readStatus();
    } catch (e) {
      if (gen !== this.generation) return;
      const c = code(e);
      this.idle({ error: c === 'silent' || c === 'quiet' ? c : 'recognise' });
    } finally {
      this.stopping = false;
    }
  };

  dismiss = () => {
    const { phase } = this.state;
    this.generation++;
    if (phase === 'listening') void voiceCancel();
    if (phase === 'downloading') void voiceDownloadCancel().catch(() => null);
    this.idle({ error: null });
  };

  /** Downloads the suggested model (or the given one), then listens, or only reads the status again. */
  download = async (model?: string, then: 'listen' | 'idle' = 'listen') => {
    const name = model ?? this.state.status?.suggested ?? 'small';
    const gen = ++this.generation;
    this.clearTimers();
    this.set({ phase: 'downloading', percent: 0, error: null });
    this.timer = setInterval(async () => {
      try {
        const [done, total] = await voiceDownloadProgress();
        if (gen === this.generation && this.state.phase === 'downloading') this.set({ percent: downloadPercent(done, total) });
      } catch {
        // The next tick asks again.
      }
    }, PROGRESS_EVERY_MS);
    try {
      await voiceDownload(name);
    } catch (e) {
      if (gen !== this.generation) return;
      this.clearTimers();
      const error = downloadError(e);
      if (then === 'listen') this.set({ phase: 'offer', error });
      else this.idle({ error });
      return;
    }
    if (gen !== this.generation) return;
    this.idle();
    if (then === 'listen') return this.checkStatus();
    await this.readStatus();
  };

  useLighter = () => this.download('small', 'idle');
  keepBig = () => prefsStore.getState().set({ voiceKeepBig: true });

  /** True when the lighter model should be offered. */
  slowComputer(keepBig = prefsStore.getState().voiceKeepBig): boolean {
    const { phase, error, status } = this.state;
    return phase === 'idle' && !error && status?.model === 'turbo' && status.slow === true && !keepBig;
  }

  /** A component mounted again (as React's strict mode does) gets a working controller. */
  reopen() {
    this.closed = false;
  }

  close() {
    if (this.state.phase === 'listening') void voiceCancel();
    this.generation++;
    this.clearTimers();
    this.closed = true;
  }
}
