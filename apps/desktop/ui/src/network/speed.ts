// The internet speed test runs in the page itself against a public download
// service; the native core only reports the Wi-Fi signal.

import { isDesktop } from '../bridge/bridge';
import { wifiSignal } from '../bridge/commands';

/** Must stay listed in the page's content security policy (connect-src). */
export const SPEED_TEST_ORIGIN = 'https://speed.cloudflare.com';

export interface SpeedResult {
  down_mbps: number;
  ping_ms: number;
}
export type SpeedVerdict = 'weak_signal' | 'slow' | 'ok' | 'fast';

const PROBES = 4;
const DOWNLOAD_BYTES = 25_000_000;
const DOWNLOAD_LIMIT_MS = 8_000;

export interface SpeedDeps {
  fetch: typeof fetch;
  now: () => number;
  origin: string;
}

const defaultDeps = (): SpeedDeps => ({
  fetch: (...a) => fetch(...a),
  now: () => performance.now(),
  origin: SPEED_TEST_ORIGIN,
});

const downUrl = (origin: string, bytes: number) => `${origin.replace(/\/$/, '')}/__down?bytes=${bytes}`;

function failed(res: Response): Error {
  return new Error(`speed test: ${res.status}`);
}

export async function speedTest(deps: SpeedDeps = defaultDeps()): Promise<SpeedResult> {
  const { fetch: get, now, origin } = deps;
  let ping = Infinity;
  for (let i = 0; i < PROBES; i++) {
    const t0 = now();
    const res = await get(downUrl(origin, 0), { cache: 'no-store' });
    await res.arrayBuffer();
    ping = Math.min(ping, now() - t0);
  }
  const start = now();
  const res = await get(downUrl(origin, DOWNLOAD_BYTES), { cache: 'no-store' });
  if (!res.ok || !res.body) throw failed(res);
  const reader = res.body.getReader();
  let bytes = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    bytes += value?.byteLength ?? 0;
    if (now() - start > DOWNLOAD_LIMIT_MS) {
      await reader.cancel().catch(() => undefined);
      break;
    }
  }
  const seconds = Math.max((now() - start) / 1000, 0.001);
  return { down_mbps: Math.round((bytes * 8) / seconds / 100_000) / 10, ping_ms: Math.round(ping) };
}

export const SAMPLE_SPEED: SpeedResult = { down_mbps: 48.3, ping_ms: 21 };

export async function runSpeedTest(): Promise<SpeedResult> {
  return isDesktop() ? speedTest() : { ...SAMPLE_SPEED };
}

/** The Wi-Fi signal in percent, or null when unknown or unreadable. */
export async function loadWifiSignal(): Promise<number | null> {
  try {
    const v = await wifiSignal();
    return typeof v === 'number' && Number.isFinite(v) ? v : null;
  } catch {
    return null;
  }
}

export function speedVerdict(result: SpeedResult, signal: number | null): SpeedVerdict {
  if (signal !== null && signal < 40) return 'weak_signal';
  if (result.down_mbps < 5) return 'slow';
  if (result.down_mbps < 25) return 'ok';
  return 'fast';
}
