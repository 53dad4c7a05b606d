import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { healthStore } from '../checks/health';
import { t } from '../i18n';
import { installShell, type FakeShell } from '../test/fakeBridge';
import { NetworkScreen } from './NetworkScreen';
import { fixNotice, networkPlan, type LastFix } from './plan';
import { speedTest, speedVerdict, type SpeedDeps } from './speed';

describe('network plan', () => {
  const flushOk: LastFix = { recipe: 'flush_dns', ok: true };
  it.each([
    // problem, admin, last fix, mac -> fix, advice, steps, page, notice
    ['dns_broken', false, null, false, 'flush_dns', 'dns_broken', 2, null, null],
    ['dns_broken', false, flushOk, false, 'flush_dns', 'dns_broken', 2, null, 'network.fix.flush_dns_not_helped'],
    ['dns_broken', true, flushOk, false, 'use_public_dns', 'dns_public', 1, null, 'network.fix.flush_dns_try_public'],
    ['dns_broken', true, { recipe: 'flush_dns', ok: false }, false, 'flush_dns', 'dns_broken', 2, null, 'network.fix.failed'],
    ['dns_broken', true, { recipe: 'use_public_dns', ok: true }, false, 'reset_network', 'dns_broken', 2, null, 'network.fix.use_public_dns_try_reset'],
    ['dns_broken', true, { recipe: 'use_public_dns', ok: true }, true, 'flush_dns', 'dns_broken', 2, null, 'network.fix.use_public_dns_not_helped'],
    ['no_address', false, null, false, null, 'no_address', 3, null, null],
    ['no_address', true, null, false, 'renew_ip', 'no_address', 3, null, null],
    ['no_address', true, { recipe: 'renew_ip', ok: true }, false, 'restart_adapter', 'no_address', 3, null, 'network.fix.renew_ip_try_restart'],
    ['router_unreachable', true, { recipe: 'flush_dns', ok: true }, false, 'restart_adapter', 'router_unreachable', 3, null, 'network.fix.flush_dns_not_helped'],
    ['adapter_disabled', false, null, false, null, 'adapter_disabled', 2, 'network_settings', null],
    ['captive_portal', true, null, false, null, 'captive_portal', 2, 'wifi_sign_in', null],
    ['proxy', false, null, false, 'clear_proxy', 'proxy', 2, null, null],
    [null, true, flushOk, false, null, null, 0, null, 'network.fix.flush_dns_helped'],
  ] as const)('%s admin=%s after %j mac=%s', (problem, admin, last, mac, fix, advice, steps, page, notice) => {
    const plan = networkPlan({ problem, admin_helper: admin } as never, last, mac);
    expect([plan.fix, plan.advice, plan.steps, plan.page]).toEqual([fix, advice, steps, page]);
    if (last) expect(fixNotice(last, problem, plan.next)).toBe(notice);
  });
});

function chunked(total: number, chunk: number): Response {
  let left = total;
  const body = new ReadableStream<Uint8Array>({
    pull(c) {
      if (left <= 0) return c.close();
      const n = Math.min(chunk, left);
      left -= n;
      c.enqueue(new Uint8Array(n));
    },
  });
  return new Response(body, { status: 200 });
}

describe('speed test', () => {
  // A clock that advances a fixed step on every reading.
  const clock = (step: number) => {
    let t = 0;
    return () => (t += step);
  };

  it('measures the download and the shortest probe', async () => {
    const urls: string[] = [];
    const probeTimes = [30, 12, 40, 25];
    let now = 0;
    const deps: SpeedDeps = {
      origin: 'http://127.0.0.1:9',
      now: () => now,
      fetch: (async (url: string) => {
        urls.push(url);
        if (url.endsWith('bytes=0')) {
          now += probeTimes[urls.length - 1];
          return new Response('');
        }
        // The whole file arrives over four seconds, in one chunk.
        now += 4000;
        return chunked(25_000_000, 25_000_000);
      }) as typeof fetch,
    };
    expect(await speedTest(deps)).toEqual({ down_mbps: 50, ping_ms: 12 });
    expect(urls).toEqual([...Array(4).fill('http://127.0.0.1:9/__down?bytes=0'), 'http://127.0.0.1:9/__down?bytes=25000000']);
  });

  it('stops reading after eight seconds and counts what arrived', async () => {
    let cancelled = false;
    const now = clock(1000);
    const deps: SpeedDeps = {
      origin: 'http://127.0.0.1:9',
      now,
      fetch: (async (url: string) => {
        if (url.endsWith('bytes=0')) return new Response('');
        const body = new ReadableStream<Uint8Array>({
          pull: (c) => c.enqueue(new Uint8Array(1_000_000)),
          cancel: () => {
            cancelled = true;
          },
        });
        return new Response(body);
      }) as typeof fetch,
    };
    const r = await speedTest(deps);
    expect(cancelled).toBe(true);
    expect(r.down_mbps).toBeGreaterThan(0);
  });

  it.each([
    [503, 'speed test: 503'],
    [200, 'speed test: 200'],
  ])('a download answered %i without a body fails with its status', async (status, text) => {
    const deps: SpeedDeps = {
      origin: 'http://127.0.0.1:9',
      now: clock(1),
      fetch: (async (url: string) =>
        url.endsWith('bytes=0') ? new Response('') : new Response(status === 200 ? null : 'busy', { status })) as typeof fetch,
    };
    await expect(speedTest(deps)).rejects.toThrow(text);
  });

  it.each([
    [50, null, 'fast'],
    [50, 39, 'weak_signal'],
    [50, 40, 'fast'],
    [4.9, null, 'slow'],
    [5, 80, 'ok'],
    [24.9, null, 'ok'],
    [25, null, 'fast'],
  ] as const)('%s Mbit/s with signal %s is %s', (down, signal, verdict) => {
    expect(speedVerdict({ down_mbps: down, ping_ms: 10 }, signal)).toBe(verdict);
  });
});

describe('network screen', () => {
  const report = (problem: string | null, admin = false) => ({
    steps: [],
    problem,
    wifi: true,
    vpn_active: false,
    admin_helper: admin,
    demo: false,
  });

  beforeEach(() => healthStore.getState().set({ areas: {} }));

  async function open(shell: FakeShell) {
    render(<NetworkScreen />);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    return shell;
  }
  const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

  it('offers flush_dns, then public DNS after it worked without curing the problem', async () => {
    const shell = installShell()
      .answer('network_check', report('dns_broken', true))
      .answer('apply_fixes', ({ fixes }: Record<string, unknown>) => ({
        outcomes: (fixes as { finding_id: string; recipe_id: string }[]).map((f) => ({ ...f, ok: true, changed: [] })),
        restore_point: false,
      }));
    await open(shell);
    expect(healthStore.getState().areas.internet?.state).toBe('warn');
    fireEvent.click(screen.getByRole('button', { name: 'Clear the name cache' }));
    await flush();
    await flush();
    const fix = shell.calls.find((c) => c.name === 'apply_fixes');
    expect(fix?.args).toEqual({ fixes: [{ finding_id: 'network_dns_broken', recipe_id: 'flush_dns', params: {} }] });
    expect(screen.getByRole('status').textContent).toContain("Clearing the cache didn't help");
    expect(screen.getByRole('button', { name: 'Use public DNS' })).toBeTruthy();
    expect(screen.getAllByRole('listitem').filter((li) => li.closest('.advice'))).toHaveLength(1);
  });

  it('reset_network asks with a second press and then offers a restart', async () => {
    const shell = installShell()
      .answer('network_check', report('dns_broken', true))
      .answer('restart_computer', null)
      .answer('apply_fixes', ({ fixes }: Record<string, unknown>) => ({
        outcomes: (fixes as { finding_id: string; recipe_id: string }[]).map((f) => ({ ...f, ok: true, changed: [] })),
        restore_point: false,
      }));
    await open(shell);
    for (const name of ['Clear the name cache', 'Use public DNS']) {
      fireEvent.click(screen.getByRole('button', { name }));
      await flush();
      await flush();
    }
    const fixes = () => shell.calls.filter((c) => c.name === 'apply_fixes').length;
    fireEvent.click(screen.getByRole('button', { name: t('network.fix.reset_network') }));
    expect(screen.getByText(t('network.fix.reset_network_confirm'))).toBeTruthy();
    expect(fixes()).toBe(2);
    fireEvent.click(screen.getByRole('button', { name: t('network.fix.reset_network') }));
    await flush();
    await flush();
    expect(fixes()).toBe(3);
    expect(screen.getByRole('button', { name: t('results.restart.button') })).toBeTruthy();
  });

  it('a fix that throws counts as failed', async () => {
    const shell = installShell()
      .answer('network_check', report('dns_broken', true))
      .answer('apply_fixes', () => Promise.reject('boom'));
    await open(shell);
    fireEvent.click(screen.getByRole('button', { name: 'Clear the name cache' }));
    await flush();
    await flush();
    expect(screen.getByRole('status').textContent).toBe("That didn't work, and nothing was changed.");
  });

  it('no_address without the helper offers only a new check', async () => {
    await open(installShell().answer('network_check', report('no_address')));
    const buttons = screen.getAllByRole('button').map((b) => b.textContent);
    expect(buttons.filter((b) => b !== 'Back')).toEqual(['Check again']);
  });

  it('Wi-Fi that is off is called off, with the way to turn it on', async () => {
    await open(installShell().answer('network_check', report('adapter_off')));
    expect(screen.getByText(t('network.problem.adapter_off.title'))).toBeTruthy();
    expect(screen.getByText(t('network.problem.adapter_off.step1')).textContent).toMatch(/^Turn Wi-Fi on/);
    expect(screen.getByRole('button', { name: t('results.open.network_settings') })).toBeTruthy();
    expect(screen.queryByText(t('network.problem.not_connected.body'))).toBeNull();
  });

  it('a failed diagnosis shows the error and records nothing', async () => {
    await open(installShell().answer('network_check', () => Promise.reject('no')));
    expect(screen.getByText(t('results.error'))).toBeTruthy();
    expect(healthStore.getState().areas.internet).toBeUndefined();
  });
});
