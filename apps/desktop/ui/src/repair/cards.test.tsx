import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { healthStore } from '../checks/health';
import { t } from '../i18n';
import { SpeedCard } from '../network/SpeedCard';
import { initialNav, navStore } from '../store/nav';
import { prefsStore, reloadPrefs } from '../store/prefs';
import { installShell } from '../test/fakeBridge';
import { BackupCard, HealthCard, UpdatesCard, UpgradeCard } from './cards';
import { formatPriceRange } from './model';

const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

beforeEach(() => {
  reloadPrefs();
  navStore.setState(initialNav());
  healthStore.getState().set({ areas: {} });
});

describe('device cards', () => {
  it('updates only the programs left switched on, after asking', async () => {
    const apps = [
      { id: 'a', name: 'Alpha', version: '1', available: '2' },
      { id: 'b', name: 'Beta', version: '3', available: '4' },
    ];
    const shell = installShell()
      .answer('app_updates', apps)
      .answer('apply_fixes', { outcomes: [{ finding_id: 'app_updates', recipe_id: 'update_apps', ok: true, changed: [] }], restore_point: false });
    render(<UpdatesCard />);
    await settle();
    expect(healthStore.getState().areas.updates?.state).toBe('warn');
    fireEvent.click(screen.getByRole('switch', { name: t('repair.apps.switch', { name: 'Alpha' }) }));
    fireEvent.click(screen.getByRole('button', { name: t('repair.apps.update', { count: 1 }) }));
    fireEvent.click(screen.getByRole('button', { name: t('repair.confirm.yes') }));
    await settle();
    expect(shell.calls.find((c) => c.name === 'apply_fixes')?.args).toEqual({
      fixes: [{ finding_id: 'app_updates', recipe_id: 'update_apps', params: { items: ['b'] } }],
    });
    expect(navStore.getState().screen).toBe('done');
  });

  it('on a Mac, counts the waiting system updates and shows where each program update starts from when known', async () => {
    const ua = Object.getOwnPropertyDescriptor(navigator, 'userAgent');
    Object.defineProperty(navigator, 'userAgent', { configurable: true, get: () => 'Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0)' });
    try {
      const system = ['macOS Sonoma 14.2.1', 'Safari 17.2.1', 'XProtect 2177'];
      installShell()
        .answer('system_updates', system)
        .answer('app_updates', [
          { id: 'brew:firefox', name: 'firefox', version: '120.0', available: '121.0' },
          { id: 'brew:visual-studio-code', name: 'visual-studio-code', version: '', available: '1.85.1' },
        ]);
      const view = render(<UpdatesCard />);
      await settle();
      expect(screen.getByText(t('repair.apps.mac_system', { count: 3, names: system.join(', ') }))).toBeTruthy();
      expect(t('repair.apps.mac_system', { count: 3, names: 'x' })).toBe('3 macOS updates are waiting: x');
      const rows = Array.from(view.container.querySelectorAll('.app-updates li .hint')).map((e) => e.textContent);
      expect(rows).toEqual(['120.0 → 121.0', 'new version 1.85.1']);
    } finally {
      if (ua) Object.defineProperty(navigator, 'userAgent', ua);
      else delete (navigator as unknown as Record<string, unknown>).userAgent;
    }
  });

  it('hides the updates card when the list cannot be read', async () => {
    installShell().answer('app_updates', () => Promise.reject('no'));
    const view = render(<UpdatesCard />);
    await settle();
    expect(view.container.textContent).toBe('');
  });

  it.each([
    [{ cloud_folders: [], system_backup: false }, 'repair.backup.none'],
    [{ cloud_folders: ['OneDrive'], system_backup: false }, 'repair.backup.cloud_docs'],
    [{ cloud_folders: [], system_backup: true }, 'repair.backup.system_on'],
  ])('backup %j says %s', async (answer, key) => {
    installShell().answer('backup', answer);
    render(<BackupCard />);
    await settle();
    expect(screen.getByText(t(key))).toBeTruthy();
  });

  it('shows the health lines and no card without any', async () => {
    installShell()
      .answer('hardware', { battery: { health_pct: 75, service: false }, disks: [], devices: [] })
      .answer('upgrade_advice', () => Promise.reject('no'));
    render(<HealthCard />);
    await settle();
    await settle();
    expect(screen.getByText(t('repair.health.battery_worn', { pct: 75 }))).toBeTruthy();
    installShell().answer('hardware', { battery: null, disks: [], devices: [] }).answer('upgrade_advice', null);
    const empty = render(<HealthCard />);
    await settle();
    expect(empty.container.textContent).toBe('');
  });

  it('upgrade advice with its price, and nothing while the preference is off', async () => {
    render(<UpgradeCard />);
    await settle();
    expect(screen.getByText(t('upgrade.cost', { cost: formatPriceRange([100, 150], 'USD', 'en') }))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: t('upgrade.ask_button') }));
    expect(navStore.getState().draft).toBe(t('upgrade.ask.ssd', { gb: 7 }));
    prefsStore.getState().set({ upgradeTips: false });
    const off = render(<UpgradeCard />);
    expect(off.container.textContent).toBe('');
  });
});

describe('speed card', () => {
  it('measures the sample speed and grades it with the sample signal', async () => {
    render(<SpeedCard />);
    fireEvent.click(screen.getByRole('button', { name: t('repair.speed.run') }));
    await settle();
    expect(screen.getByTestId('speed-result').textContent).toBe(t('repair.speed.result', { down: '48.3', ping: 21 }));
    expect(screen.getByText(t('repair.speed.signal', { pct: 38 })).className).toBe('tone-warn');
    expect(screen.getByText(t('repair.speed.advice.weak_signal'))).toBeTruthy();
    expect(screen.getByRole('button', { name: t('repair.speed.again') })).toBeTruthy();
    // Focus stays on the button, so the result is read out as a whole.
    const said = [t('repair.speed.result', { down: '48.3', ping: 21 }), t('repair.speed.signal', { pct: 38 }), t('repair.speed.advice.weak_signal')].join(' ');
    await waitFor(() => expect(document.getElementById('kolvex-announcer')?.textContent).toBe(said));
  });

  it('a failed test says so; a failed signal read only hides the signal', async () => {
    installShell().answer('wifi_signal', () => Promise.reject('no wifi'));
    const original = globalThis.fetch;
    globalThis.fetch = (async () => Promise.reject(new TypeError('offline'))) as typeof fetch;
    try {
      render(<SpeedCard />);
      fireEvent.click(screen.getByRole('button', { name: t('repair.speed.run') }));
      await settle();
      expect(screen.getByText(t('repair.speed.failed'))).toBeTruthy();
      await waitFor(() => expect(document.getElementById('kolvex-announcer')?.textContent).toBe(t('repair.speed.failed')));
    } finally {
      globalThis.fetch = original;
    }
  });
});
