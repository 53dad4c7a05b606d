import { prefsStore } from './store/prefs';

export type SoundName = 'tap' | 'complete' | 'success' | 'message' | 'undo' | 'error';

type Tone = [freq: number, start: number, length: number];

export const SOUNDS: Record<SoundName, { tones: Tone[]; gain: number }> = {
  tap: { tones: [[880, 0, 0.05]], gain: 0.03 },
  complete: { tones: [[523, 0, 0.9], [784, 0.06, 0.9], [659, 0.12, 0.8]], gain: 0.035 },
  success: { tones: [[784, 0, 0.14], [988, 0.09, 0.14], [1319, 0.18, 0.32]], gain: 0.06 },
  message: { tones: [[988, 0, 0.09], [1319, 0.07, 0.16]], gain: 0.05 },
  undo: { tones: [[988, 0, 0.1], [740, 0.08, 0.18]], gain: 0.05 },
  error: { tones: [[440, 0, 0.16], [370, 0.12, 0.26]], gain: 0.05 },
};

let ctx: AudioContext | null = null;
let suspendTimer: ReturnType<typeof setTimeout> | null = null;

function audioContext(): AudioContext | null {
  if (ctx) return ctx;
  const w = globalThis as unknown as { AudioContext?: typeof AudioContext; webkitAudioContext?: typeof AudioContext };
  const Ctor = w.AudioContext ?? w.webkitAudioContext;
  if (!Ctor) return null;
  try {
    ctx = new Ctor();
  } catch {
    return null;
  }
  return ctx;
}

export function playSound(name: SoundName, force = false): void {
  if (!force && !prefsStore.getState().sound) return;
  const sound = SOUNDS[name];
  const ac = audioContext();
  if (!sound || !ac) return;
  try {
    // The context sleeps between sounds so it costs nothing while idle.
    if (suspendTimer) {
      clearTimeout(suspendTimer);
      suspendTimer = null;
    }
    if (ac.state === 'suspended') void ac.resume().catch(() => {});
    const t0 = ac.currentTime + 0.01;
    const peak = force ? 0.25 : sound.gain;
    let end = 0;
    for (const [freq, start, length] of sound.tones) {
      const osc = ac.createOscillator();
      const gain = ac.createGain();
      osc.type = 'sine';
      osc.frequency.value = freq;
      const s = t0 + start;
      gain.gain.setValueAtTime(0, s);
      gain.gain.linearRampToValueAtTime(peak, s + 0.012);
      gain.gain.exponentialRampToValueAtTime(0.0001, s + length);
      osc.connect(gain);
      gain.connect(ac.destination);
      osc.start(s);
      osc.stop(s + length + 0.02);
      end = Math.max(end, start + length);
    }
    suspendTimer = setTimeout(() => {
      suspendTimer = null;
      void ac.suspend().catch(() => {});
    }, (end + 0.5) * 1000);
  } catch {
    // A web view without working audio simply stays quiet.
  }
}

export function testTone(): void {
  playSound('success', true);
}

/** For tests: forget the audio context. */
export function resetSoundForTests() {
  if (suspendTimer) clearTimeout(suspendTimer);
  suspendTimer = null;
  ctx = null;
}
