// The microphone test of the voice settings: records without recognising and
// says whether sound and speech came through.

import { voiceCancel, voiceGain, voiceLevel, voiceStart } from '../bridge/commands';
import { LEVEL_EVERY_MS } from './voiceInput';

export type MicResult = 'ok' | 'quiet' | 'silent' | 'no_mic' | 'mic';

export interface MicTestState {
  testing: boolean;
  level: number;
  result: MicResult | null;
}

export class MicTest {
  state: MicTestState = { testing: false, level: 0, result: null };
  private listeners = new Set<() => void>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private sound = false;
  private heard = false;
  private generation = 0;
  private closed = false;

  subscribe = (f: () => void) => {
    this.listeners.add(f);
    return () => this.listeners.delete(f);
  };
  snapshot = () => this.state;

  private set(patch: Partial<MicTestState>) {
    if (this.closed) return;
    this.state = { ...this.state, ...patch };
    for (const f of this.listeners) f();
  }

  press = async (mic: string, gain: number) => {
    if (this.state.testing) return this.finish();
    const gen = ++this.generation;
    this.sound = false;
    this.heard = false;
    this.set({ testing: true, level: 0, result: null });
    try {
      await voiceStart(mic, gain, { test: true });
    } catch (e) {
      if (gen === this.generation) this.set({ testing: false, result: e === 'no_mic' ? 'no_mic' : 'mic' });
      return;
    }
    // Ended or left while the microphone was opening: close it again.
    if (gen !== this.generation) return void voiceCancel();
    this.timer = setInterval(async () => {
      let l;
      try {
        l = await voiceLevel();
      } catch {
        return;
      }
      if (gen !== this.generation) return;
      if (l.sound) this.sound = true;
      if (l.heard) this.heard = true;
      this.set({ level: typeof l.level === 'number' ? l.level : 0 });
      if (l.ended) void this.finish();
    }, LEVEL_EVERY_MS);
  };

  gain = (g: number) => {
    if (this.state.testing) void voiceGain(g);
  };

  private finish() {
    this.generation++;
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    void voiceCancel();
    this.set({ testing: false, level: 0, result: this.heard ? 'ok' : this.sound ? 'quiet' : 'silent' });
  }

  /** A component mounted again (as React's strict mode does) gets a working controller. */
  reopen() {
    this.closed = false;
  }

  close() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    if (this.state.testing) void voiceCancel();
    this.generation++;
    this.closed = true;
  }
}
