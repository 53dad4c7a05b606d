import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { t } from '../i18n';
import { initialNav, navStore } from '../store/nav';
import { STORAGE_KEYS } from '../store/persist';
import { installShell, type FakeShell } from '../test/fakeBridge';
import {
  defaultPartPrices,
  formatPriceRange,
  healthLines,
  loadPartPrices,
  priceKey,
  printStatus,
  readLoad,
  readRepairStatus,
  soundPlan,
  soundStatus,
  stabilitySummary,
  updateStatus,
  updatesStuck,
  upgradeArgs,
  type Hardware,
} from './model';
import { REPAIR_POLL_MS, RepairScreen } from './RepairScreen';

const status = (over: Record<string, unknown> = {}) =>
  readRepairStatus({
    available: ['print_queue', 'sound_on', 'sound_device', 'shell', 'dns', 'disk_check'],
    print_jobs: 0,
    print_error: false,
    spooler_stopped: false,
    printer_online: true,
    muted: false,
    volume: 50,
    audio_stopped: false,
    sound_outputs: 3,
    sound_devices: [
      { id: 'a', name: 'Speakers', default: true },
      { id: 'b', name: 'Headphones', default: false },
      { id: 'c', name: 'TV', default: false },
    ],
    update_days: null,
    ...over,
  });

describe('repair status texts', () => {
  it.each([
    [{ spooler_stopped: true, print_error: true }, 'repair.print.stopped'],
    [{ print_error: true, print_jobs: null }, 'repair.print.stuck {"count":0}'],
    [{ print_jobs: null }, 'repair.print.unknown'],
    [{ print_jobs: 2 }, 'repair.print.waiting {"count":2}'],
    [{}, 'repair.print.ok'],
  ])('print %j', (over, text) => {
    const [k, a] = printStatus(status(over));
    expect(Object.keys(a).length ? `${k} ${JSON.stringify(a)}` : k).toBe(text);
  });

  it.each([
    [{ audio_stopped: true, sound_outputs: 0 }, 'repair.sound.stopped', 'sound_service', true],
    [{ sound_outputs: 0 }, 'repair.sound.no_outputs', 'sound_service', false],
    [{ volume: 4 }, 'repair.sound.off', 'sound_on', true],
    [{ muted: true, audio_stopped: true }, 'repair.sound.stopped', 'sound_service', true],
    [{ volume: null, muted: null }, 'repair.sound.unknown', 'sound_service', false],
    [{ volume: 5 }, 'repair.sound.ok', 'sound_service', false],
  ])('sound %j', (over, text, block, primary) => {
    const s = status(over);
    expect([soundStatus(s)[0], soundPlan(s).block, soundPlan(s).primary]).toEqual([text, block, primary]);
  });

  it('offers other devices only when the device repair is available', () => {
    expect(soundPlan(status()).others.map((d) => d.id)).toEqual(['b', 'c']);
    expect(soundPlan(status({ available: ['sound_on'] })).others).toEqual([]);
    expect(soundPlan(status({ available: ['sound_on'] })).current).toBeNull();
  });

  it.each([
    [31, true, 'repair.update.stuck'],
    [30, false, 'repair.update.ok'],
    [2, false, 'repair.update.ok'],
    [1, false, 'repair.update.yesterday'],
    [0, false, 'repair.update.today'],
    [null, false, 'repair.update.unknown'],
  ])('update_days %s', (days, stuck, text) => {
    const s = status({ update_days: days });
    expect([updatesStuck(s), updateStatus(s)[0]]).toEqual([stuck, text]);
  });

  it('reads a status with missing or wrong fields as empty', () => {
    const s = readRepairStatus({ available: ['dns', 7], sound_devices: [{ name: 'no id' }], volume: 'loud' });
    expect([s.available, s.sound_devices, s.volume, s.sound_outputs, s.printer_online]).toEqual([['dns'], [], null, 0, null]);
  });
});

describe('hardware health', () => {
  const load = (over: Record<string, number> = {}) => readLoad({ days: 3, samples: 36, heat_samples: 36, ...over });
  const hw = (over: Partial<Hardware> = {}): Hardware => ({ battery: null, disks: [], devices: [], ...over });
  const keys = (h: Hardware, l: ReturnType<typeof readLoad> | null, fast = false) =>
    healthLines(h, l, fast).map((x) => `${x.key.replace('repair.health.', '')}${x.problem ? '!' : ''}`);

  it.each([
    [hw({ battery: { health_pct: 79 } }), null, false, ['battery_worn!', 'devices_ok']],
    [hw({ battery: { health_pct: 80 } }), null, true, ['battery_ok', 'battery_fast!', 'devices_ok']],
    [hw({ battery: { health_pct: 70 } }), null, true, ['battery_worn!', 'devices_ok']],
    [hw({ battery: { health_pct: 90, service: true } }), null, true, ['battery_ok', 'battery_service!', 'devices_ok']],
    [hw({ disks: [{ name: 'A', healthy: false }, { name: 'B', healthy: true }], ssd_worn: true }), null, false, ['ssd_worn!', 'disk_bad!', 'devices_ok']],
    [hw({ disks: [{ name: 'A', healthy: null }], devices: [{ name: 'Cam' }, { name: 'BT' }] }), null, false, ['devices_bad!']],
    [hw(), load({ memory_full_pct: 20, hot_pct: 10 }), false, ['memory_short!', 'hot!']],
    [hw(), load({ swap_heavy_pct: 49, hot_pct: 9 }), false, ['memory_ok', 'cool']],
    [hw(), load({ days: 2 }), false, []],
    [hw(), load({ charger_samples: 12, charger_weak_pct: 30, samples: 35, heat_samples: 35 }), false, ['charger_weak!']],
  ])('%#', (h, l, fast, expected) => {
    expect(keys(h, l, fast)).toEqual(expected);
  });
});

describe('upgrade advice', () => {
  it.each([
    [{ kind: 'memory', from_gb: 8, to_gb: 12 }, false, 'memory_16'],
    [{ kind: 'memory', from_gb: 4, to_gb: 8 }, false, 'memory_8'],
    [{ kind: 'memory', from_gb: 16, to_gb: 32 }, false, 'memory_32'],
    [{ kind: 'replace_disk' }, false, 'ssd'],
    [{ kind: 'battery', health_pct: 60 }, true, 'battery_mac'],
    [{ kind: 'battery', health_pct: 60 }, false, 'battery'],
    [{ kind: 'processor' }, false, null],
  ])('%j on a Mac=%s prices %s', (main, mac, key) => {
    expect(priceKey(main, mac)).toBe(key);
  });

  it('gives the text arguments', () => {
    const specs = { ram_mb: 8_078, system_disk: 'hdd', cpu: null };
    const args = (main: Record<string, unknown>) => upgradeArgs({ main: main as never, specs, load: readLoad({}) });
    expect(args({ kind: 'memory', from_gb: 8, to_gb: 16 })).toMatchObject({ from: 8, to: 16, gb: 7, next: 16 });
    expect(args({ kind: 'memory_fixed', gb: 16 })).toMatchObject({ from: 7, to: 0, gb: 16, next: 32 });
    expect(args({ kind: 'battery', health_pct: 61 })).toMatchObject({ pct: 61, health_pct: 61 });
  });
});

describe('part prices', () => {
  const NOW = 1_800_000_000_000;
  const good = { ...defaultPartPrices, currency: 'EUR' };
  const serve = (body: unknown, ok = true) => vi.fn(async () => new Response(JSON.stringify(body), { status: ok ? 200 : 500 })) as unknown as typeof fetch;
  const cache = (at: number, data: unknown) => localStorage.setItem(STORAGE_KEYS.prices, JSON.stringify({ at, data }));

  it('uses a fresh cache without asking', async () => {
    cache(NOW - 1000, good);
    const get = serve(defaultPartPrices);
    expect((await loadPartPrices('http://127.0.0.1:9', get, NOW)).currency).toBe('EUR');
    expect(get).not.toHaveBeenCalled();
  });

  it('asks for /v1/prices and caches a valid answer', async () => {
    const get = serve(good);
    expect((await loadPartPrices('http://127.0.0.1:9/', get, NOW)).currency).toBe('EUR');
    expect(get).toHaveBeenCalledWith('http://127.0.0.1:9/v1/prices');
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.prices)!)).toEqual({ at: NOW, data: good });
  });

  it.each([
    ['one number for memory_32', { ...good, prices: { ...good.prices, memory_32: [180] } }],
    ['a negative price', { ...good, prices: { ...good.prices, ssd: [-1, 5] } }],
    ['a lower-case currency', { ...good, currency: 'eur' }],
  ])('refuses %s and keeps the stale cache', async (_, body) => {
    cache(NOW - 2 * 86_400_000, { ...defaultPartPrices, currency: 'GBP' });
    expect((await loadPartPrices('http://127.0.0.1:9', serve(body), NOW)).currency).toBe('GBP');
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.prices)!).at).toBe(NOW - 2 * 86_400_000);
  });

  it.each([
    ['en', 'USD', /^\$100\D+\$?150$/],
    ['de', 'EUR', /^100\D+150\s?€$/],
  ])('formats a range in %s without fraction digits', (lang, currency, shape) => {
    expect(formatPriceRange([100, 150], currency, lang)).toMatch(shape);
  });

  it('falls back to the default table without an origin or on errors', async () => {
    expect(await loadPartPrices('', serve(good), NOW)).toEqual(defaultPartPrices);
    expect(await loadPartPrices('http://127.0.0.1:9', serve(good, false), NOW)).toEqual(defaultPartPrices);
    const failing = vi.fn(async () => Promise.reject(new TypeError('offline'))) as unknown as typeof fetch;
    expect(await loadPartPrices('http://127.0.0.1:9', failing, NOW)).toEqual(defaultPartPrices);
  });
});

describe('stability summary', () => {
  it.each([
    [{ restarts: 2, app_crashes: 1 }, { restarts: 0 }, ['restarts', 'app_crashes'], 'stability.more'],
    [{ restarts: 1 }, { blue_screens: 0 }, ['restarts'], null],
    [{}, { restarts: 2 }, [], 'stability.less'],
    [{ restarts: 1 }, { restarts: 1 }, ['restarts'], null],
  ])('%j after %j', (last, prev, kinds, trend) => {
    const s = stabilitySummary(last, prev);
    expect([s.counts.map((c) => c.kind), s.trend]).toEqual([kinds, trend]);
  });
});

describe('repair screen', () => {
  let shell: FakeShell;
  beforeEach(() => {
    vi.useFakeTimers();
    navStore.setState(initialNav());
    shell = installShell()
      .answer('repair_status', { status: { ...status(), available: ['print_queue', 'sound_on', 'sound_device', 'dns', 'disk_check', 'system_files'], update_days: 31 }, demo: false })
      .answer('system_repair_state', { state: 'idle' })
      .answer('apply_fixes', ({ fixes }: Record<string, unknown>) => ({
        outcomes: (fixes as { finding_id: string; recipe_id: string }[]).map((f) => ({ ...f, ok: true, changed: [], entry_id: null })),
        restore_point: false,
      }));
  });
  afterEach(() => vi.useRealTimers());

  const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(10)));
  const button = (name: string) => screen.getByRole('button', { name });

  it('asks before clearing the print queue, then shows the done screen', async () => {
    navStore.getState().openRepair('print');
    render(<RepairScreen />);
    await settle();
    expect(navStore.getState().repairFocus).toBeNull();
    fireEvent.click(button(t('repair.fix.print_queue')));
    expect(shell.names()).not.toContain('apply_fixes');
    fireEvent.click(button(t('repair.confirm.yes')));
    await settle();
    expect(shell.calls.find((c) => c.name === 'apply_fixes')?.args).toEqual({
      fixes: [{ finding_id: 'repair_print_queue', recipe_id: 'clear_print_queue', params: {} }],
    });
    expect(navStore.getState().screen).toBe('done');
  });

  it('switches the sound to another device by its id', async () => {
    navStore.getState().openRepair('sound');
    render(<RepairScreen />);
    await settle();
    fireEvent.click(button(t('repair.fix.sound_device', { name: 'TV' })));
    await settle();
    expect(shell.calls.find((c) => c.name === 'apply_fixes')?.args).toEqual({
      fixes: [{ finding_id: 'repair_sound_device', recipe_id: 'sound_device', params: { device: ['c'] } }],
    });
  });

  it('goes from the grid to the fixes, a fix card and back step by step', async () => {
    navStore.getState().go('repair');
    render(<RepairScreen />);
    await settle();
    fireEvent.click(screen.getAllByRole('button').find((b) => b.textContent?.startsWith(t('home.tiles.fixes.title')))!);
    const update = screen.getAllByRole('button').find((b) => b.textContent?.startsWith(t('repair.update.title')))!;
    expect(update.dataset.status).toBe('warn');
    fireEvent.click(update);
    expect(screen.getByText(t('repair.update.stuck', { count: 31 }))).toBeTruthy();
    fireEvent.click(button(t('results.back')));
    fireEvent.click(button(t('results.back')));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(t('repair.title'));
  });

  it('polls the system repair while open and stops when left', async () => {
    const view = render(<RepairScreen />);
    await settle();
    const polls = () => shell.names().filter((n) => n === 'system_repair_state').length;
    expect(polls()).toBe(1);
    await act(async () => void (await vi.advanceTimersByTimeAsync(REPAIR_POLL_MS)));
    expect(polls()).toBe(2);
    view.unmount();
    await act(async () => void (await vi.advanceTimersByTimeAsync(REPAIR_POLL_MS * 2)));
    expect(polls()).toBe(2);
  });

  it('a failed status shows the error and the print part stays empty', async () => {
    shell.answer('repair_status', () => Promise.reject('no'));
    navStore.getState().openRepair('print');
    render(<RepairScreen />);
    await settle();
    expect(screen.getByText(t('results.error'))).toBeTruthy();
    expect(document.querySelector('.repair-card')).toBeNull();
  });
});
