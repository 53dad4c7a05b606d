import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as cmd from './commands';
import { installShell, FakeShell } from '../test/fakeBridge';
import { isDesktop } from './bridge';
import { sampleRepairStatus } from './sample';

const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36';
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/102.0.0.0 Safari/537.36';

function onMac(mac: boolean) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(mac ? MAC_UA : LINUX_UA);
}

// Every command the page sends, with the wrapper call and the exact arguments
// that must reach the shell.
const SENT: [string, () => Promise<unknown>, Record<string, unknown>][] = [
  ['boot_times', () => cmd.bootTimes(), {}],
  ['print_window', () => cmd.printWindow(), {}],
  ['check_disk', () => cmd.checkDisk(), {}],
  ['repair_status', () => cmd.repairStatus(), {}],
  ['system_repair_start', () => cmd.systemRepairStart(), {}],
  ['system_repair_state', () => cmd.systemRepairState(), {}],
  ['app_updates', () => cmd.appUpdates(), {}],
  ['system_updates', () => cmd.systemUpdates(), {}],
  ['hardware', () => cmd.hardware(), {}],
  ['heavy_apps', () => cmd.heavyApps(), {}],
  ['backup', () => cmd.backup(), {}],
  ['stability', () => cmd.stability(), {}],
  ['tray_attention', () => cmd.trayAttention(true, 'Kolvex'), { on: true, tooltip: 'Kolvex' }],
  ['mac_notify', () => cmd.macNotify('T', 'B'), { title: 'T', body: 'B' }],
  ['computer_name', () => cmd.computerName(), {}],
  ['home_name', () => cmd.homeName(), {}],
  ['device_id', () => cmd.deviceId(), {}],
  ['preview_fix', () => cmd.previewFix('flush_dns', {}), { recipeId: 'flush_dns', params: {} }],
  ['big_files', () => cmd.bigFiles(), {}],
  ['duplicates', () => cmd.duplicates(), {}],
  ['duplicates_progress', () => cmd.duplicatesProgress(), {}],
  ['duplicates_stop', () => cmd.duplicatesStop(), {}],
  ['apply_fixes', () => cmd.applyFixesCommand([{ finding_id: 'f', recipe_id: 'flush_dns', params: {} }]), { fixes: [{ finding_id: 'f', recipe_id: 'flush_dns', params: {} }] }],
  ['history', () => cmd.history(), {}],
  ['undo_fix', () => cmd.undoFix(7), { id: 7 }],
  ['signin_listen', () => cmd.signinListen('Signed in', 'You can close this tab'), { title: 'Signed in', text: 'You can close this tab' }],
  ['signin_code', () => cmd.signinCode(), {}],
  ['update_check', () => cmd.updateCheck(), {}],
  ['update_install', () => cmd.updateInstall(), {}],
  ['voice_status', () => cmd.voiceStatus(), {}],
  ['voice_download', () => cmd.voiceDownload('small'), { model: 'small' }],
  ['voice_download_progress', () => cmd.voiceDownloadProgress(), {}],
  ['voice_download_cancel', () => cmd.voiceDownloadCancel(), {}],
  ['voice_remove', () => cmd.voiceRemove(), {}],
  ['voice_mics', () => cmd.voiceMics(), {}],
  ['voice_start', () => cmd.voiceStart('m1', 2, { lang: 'de' }), { mic: 'm1', gain: 2, lang: 'de' }],
  ['voice_level', () => cmd.voiceLevel(), {}],
  ['voice_gain', () => cmd.voiceGain(3), { gain: 3 }],
  ['voice_cancel', () => cmd.voiceCancel(), {}],
  ['voice_stop', () => cmd.voiceStop('en'), { lang: 'en' }],
  ['scan', () => cmd.scan(), {}],
  ['open_website', () => cmd.openWebsite('malwarebytes'), { site: 'malwarebytes' }],
  ['restart_computer', () => cmd.restartComputer(), {}],
  ['defender_scan', () => cmd.defenderScan(), {}],
  ['open_system_page', () => cmd.openSystemPage('wifi'), { page: 'wifi' }],
  ['restart_app', () => cmd.restartApp(), {}],
  ['topic_check', () => cmd.topicCheck('disk'), { topic: 'disk' }],
  ['running_browsers', () => cmd.runningBrowsers(), {}],
  ['network_check', () => cmd.networkCheck(), {}],
  ['mac_notify_status', () => cmd.macNotifyStatus(), {}],
  ['mac_notify_settings', () => cmd.macNotifySettings(), {}],
  ['wifi_signal', () => cmd.wifiSignal(), {}],
  ['upgrade_advice', () => cmd.upgradeAdvice(), {}],
  ['upgrade_watch', () => cmd.upgradeWatch(false), { on: false }],
  ['tray_labels', () => cmd.trayLabels('Open', 'Quit', 'Kolvex'), { open: 'Open', quit: 'Quit', tooltip: 'Kolvex' }],
];

describe('inside the desktop shell', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installShell();
  });

  it('covers every command the page sends, each once', () => {
    expect(new Set(SENT.map((s) => s[0])).size).toBe(55);
    expect(SENT.map((s) => s[0])).not.toContain('print_test_page');
  });

  it.each(SENT)('%s is sent with exactly its argument keys', async (name, call, args) => {
    shell.answer(name, name === 'preview_fix' ? ['action.network.flush_dns'] : null);
    await call();
    const sent = shell.calls.filter((c) => !c.name.startsWith('plugin:event'));
    expect(sent).toEqual([{ name, args }]);
  });

  it('voice_start for the microphone test sends test instead of lang', async () => {
    shell.answer('voice_start', null);
    await cmd.voiceStart('', 1, { test: true });
    expect(shell.calls).toEqual([{ name: 'voice_start', args: { mic: '', gain: 1, test: true } }]);
  });

  it('rejects an answer that is not JSON with a clear text', async () => {
    shell.invoke = async () => '{not json';
    await expect(cmd.history()).rejects.toBe('unreadable answer to history');
  });

  it('rejects with the error text the shell gave', async () => {
    shell.answer('history', () => Promise.reject('journal unavailable'));
    await expect(cmd.history()).rejects.toBe('journal unavailable');
  });

  it.each([
    ['a long name', 'A'.repeat(60), 'A'.repeat(40)],
    ['null', null, ''],
    ['a name of emoji', '💻'.repeat(45), '💻'.repeat(40)],
  ])('computer_name with %s', async (_, answer, expected) => {
    shell.answer('computer_name', answer);
    expect(await cmd.computerName()).toBe(expected);
  });

  it('computer_name failing reads as an empty text', async () => {
    shell.answer('computer_name', () => Promise.reject('os error: no name'));
    expect(await cmd.computerName()).toBe('');
  });

  it.each([
    ['a name', 'Ann Smith', 'Ann Smith'],
    ['null', null, ''],
    ['a number', 7, ''],
    ['a failure', () => Promise.reject('no such command'), ''],
  ])('home_name with %s', async (_, answer, expected) => {
    shell.answer('home_name', answer);
    expect(await cmd.homeName()).toBe(expected);
  });

  it.each([
    ['an empty list', () => []],
    ['a failure', () => Promise.reject('invalid params: unknown recipe x')],
  ])('preview_fix answering %s reads as null', async (_, answer) => {
    shell.answer('preview_fix', answer);
    expect(await cmd.previewFix('x', {})).toBeNull();
  });

  it.each([
    [4242, 4242],
    [0, null],
    ['4242', null],
  ])('signin_listen answering %j gives %j', async (answer, expected) => {
    shell.answer('signin_listen', answer);
    expect(await cmd.signinListen('t', 'x')).toBe(expected);
  });

  it('asks device_id once per page, also after a failure', async () => {
    shell.answer('device_id', () => Promise.reject('unsupported'));
    expect(await cmd.deviceId()).toBeNull();
    expect(await cmd.deviceId()).toBeNull();
    expect(shell.names().filter((n) => n === 'device_id')).toHaveLength(1);
  });

  it.each([
    ['tray_attention', () => cmd.trayAttention(false, '')],
    ['upgrade_watch', () => cmd.upgradeWatch(true)],
    ['voice_gain', () => cmd.voiceGain(1)],
    ['voice_cancel', () => cmd.voiceCancel()],
    ['update_check', () => cmd.updateCheck()],
    ['plugin:autostart|enable', () => cmd.autostartEnable()],
  ])('a failing %s is ignored', async (name, call) => {
    shell.answer(name, () => Promise.reject('no tray here'));
    await expect(call()).resolves.toBeNull();
  });

  it('follows scan steps only while the scan runs, and unsubscribes after a failure', async () => {
    const steps: string[] = [];
    shell.answer('scan', () => {
      shell.emit('scan-step', 'disk');
      shell.emit('scan-step', 'browsers');
      return Promise.reject('background job failed');
    });
    await expect(cmd.scan((s) => steps.push(s))).rejects.toBe('background job failed');
    expect(steps).toEqual(['disk', 'browsers']);
    expect(shell.subscriptions.size).toBe(0);
    const listenIdx = shell.names().indexOf('plugin:event|listen');
    expect(listenIdx).toBeLessThan(shell.names().indexOf('scan'));
    expect(shell.calls[listenIdx].args).toMatchObject({ event: 'scan-step', target: { kind: 'Any' } });
    shell.emit('scan-step', 'late');
    expect(steps).toEqual(['disk', 'browsers']);
  });

  it('passes network steps as step and state, and each run hears only its own steps', async () => {
    const first: string[] = [];
    const second: string[] = [];
    const report = { steps: [], problem: null, wifi: false, vpn_active: false, admin_helper: true, demo: false };
    shell.answer('network_check', () => {
      shell.emit('network-step', { step: 'adapter', state: 'ok' });
      return report;
    });
    await cmd.networkCheck((s, st) => first.push(`${s}:${st}`));
    await cmd.networkCheck((s, st) => second.push(`${s}:${st}`));
    expect(first).toEqual(['adapter:ok']);
    expect(second).toEqual(['adapter:ok']);
  });

  it('sends topic reports through the owner\'s choices', async () => {
    shell.answer('topic_check', { topic: 'disk', findings: [{ id: 'disk_low' }, { id: 'junk_files' }] });
    cmd.setTopicFilter((r) => ({ ...r, findings: r.findings.filter((f) => f.id !== 'junk_files') }));
    const r = await cmd.topicCheck('disk');
    expect(r.findings.map((f) => f.id)).toEqual(['disk_low']);
  });
});

describe('telling the desktop shell from a plain browser', () => {
  it.each([
    ['nothing', undefined, false],
    ['an object without methods', {}, false],
    ['only invoke', { invoke: () => Promise.resolve('null') }, false],
    ['the shell', new FakeShell(), true],
  ])('%s', (_, value, desktop) => {
    (window as unknown as { __KOLVEX__?: unknown }).__KOLVEX__ = value;
    expect(isDesktop()).toBe(desktop);
  });
});

describe('in a plain browser', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // The sample repairs are the ones the computer's own system offers.
  it.each([
    [true, ['print_queue', 'sound_service', 'sound_on', 'sound_device', 'shell', 'dns', 'bluetooth', 'search_index', 'font_cache', 'disk_check'], null],
    [false, ['print_queue', 'sound_service', 'sound_on', 'sound_device', 'shell', 'windows_update', 'store', 'system_files', 'dns', 'bluetooth', 'search_index', 'font_cache', 'disk_check'], 12],
  ])('the sample repair status on a Mac=%s offers %j', (mac, available, days) => {
    onMac(mac);
    const { status } = sampleRepairStatus();
    expect([status.available, status.update_days]).toEqual([available, days]);
  });

  it('reports the six scan steps 220 ms apart, then the demo report', async () => {
    onMac(false);
    const steps: string[] = [];
    const done = cmd.scan((s) => steps.push(s));
    await vi.advanceTimersByTimeAsync(219);
    expect(steps).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(steps).toEqual(['disk']);
    await vi.advanceTimersByTimeAsync(220 * 5);
    const r = await done;
    expect(steps).toEqual(['disk', 'startup', 'updates', 'security', 'uptime', 'browsers']);
    expect(r.demo).toBe(true);
    expect(r.findings.map((f) => f.id)).toEqual(['antivirus_off', 'disk_low', 'startup_many', 'restart_needed', 'updates_old']);
    expect(r.findings[2].title_key).toBe('finding.startup_many.title_slow');
  });

  it.each([
    ['disk', ['disk'], ['disk_low']],
    ['slow', ['startup', 'uptime', 'updates', 'disk'], ['disk_low', 'startup_many', 'restart_needed', 'updates_old']],
    ['adware', ['security', 'browsers'], ['browser_extensions', 'notify_sites']],
    ['all', ['disk', 'startup', 'updates', 'security', 'uptime', 'browsers'], ['disk_low', 'startup_many', 'restart_needed', 'updates_old', 'browser_extensions', 'notify_sites']],
  ] as const)('topic %s reports its probes 260 ms apart and its findings', async (topic, probes, ids) => {
    onMac(false);
    const steps: string[] = [];
    const done = cmd.topicCheck(topic, (s) => steps.push(s));
    await vi.advanceTimersByTimeAsync(260 * probes.length - 1);
    expect(steps).toEqual(probes.slice(0, probes.length - 1));
    await vi.advanceTimersByTimeAsync(1);
    const r = await done;
    expect(steps).toEqual(probes);
    expect(r.topic).toBe(topic);
    expect(r.demo).toBe(true);
    expect(r.findings.map((f) => f.id)).toEqual(ids);
  });

  it.each([
    [false, 8, 5, 2],
    [true, 7, 4, 1],
  ])('topic all on a Mac=%s: %i startup items, %i cleanable areas, %i browser profiles', async (mac, items, areas, profiles) => {
    onMac(mac);
    const done = cmd.topicCheck('all');
    await vi.runAllTimersAsync();
    const r = await done;
    expect(r.startup).toHaveLength(items);
    expect(r.cleanable).toHaveLength(areas);
    expect(r.cleanable.some(([k]) => k === 'update_cache')).toBe(!mac);
    expect(r.browsers).toHaveLength(profiles);
    expect(r.security === null).toBe(mac);
    expect(r.startup.some((s) => s.class === 'essential')).toBe(!mac);
    expect(r.startup.filter((s) => !s.can_change && s.class === 'unknown')).toHaveLength(1);
    expect(r.startup.filter((s) => !s.enabled)).toHaveLength(1);
    if (mac) expect(r.startup.every((s) => s.id.startsWith('LA:'))).toBe(true);
    for (const s of r.startup.filter((x) => x.class === 'candidate')) {
      expect(Object.keys(s.description ?? {})).toHaveLength(19);
    }
  });

  it('hands each caller its own copy of the sample', async () => {
    onMac(false);
    const a = await cmd.bigFiles();
    a[0].name = 'changed';
    expect((await cmd.bigFiles())[0].name).not.toBe('changed');
  });

  it('reports all six network steps before the report', async () => {
    const steps: string[] = [];
    const r = await cmd.networkCheck((s, st) => steps.push(`${s}:${st}`));
    expect(steps).toEqual(['adapter:ok', 'connection:ok', 'address:ok', 'router:failed', 'names:failed', 'internet:failed']);
    expect(r).toMatchObject({ problem: 'router_unreachable', wifi: true, vpn_active: false, admin_helper: false, demo: true });
  });

  it.each([
    [true, 0, 1],
    [false, 3, 0],
  ])('on a Mac=%s app_updates has %i entries and system_updates %i', async (mac, apps, system) => {
    onMac(mac);
    expect(await cmd.appUpdates()).toHaveLength(apps);
    expect(await cmd.systemUpdates()).toHaveLength(system);
  });

  it('answers check_disk true and defender_scan false after 1,500 ms', async () => {
    let disk: boolean | undefined;
    let defender: boolean | undefined;
    cmd.checkDisk().then((v) => (disk = v));
    cmd.defenderScan().then((v) => (defender = v));
    await vi.advanceTimersByTimeAsync(1499);
    expect([disk, defender]).toEqual([undefined, undefined]);
    await vi.advanceTimersByTimeAsync(1);
    expect([disk, defender]).toEqual([true, false]);
  });

  it('simulates the system repair: idle, running, then done 4,000 ms later', async () => {
    expect(await cmd.systemRepairState()).toEqual({ state: 'idle' });
    await cmd.systemRepairStart();
    expect(await cmd.systemRepairState()).toEqual({ state: 'running' });
    await vi.advanceTimersByTimeAsync(3999);
    expect(await cmd.systemRepairState()).toEqual({ state: 'running' });
    await vi.advanceTimersByTimeAsync(1);
    expect(await cmd.systemRepairState()).toEqual({ state: 'done', ok: true });
  });

  it.each([
    ['wifi_signal', () => cmd.wifiSignal(), 38],
    ['computer_name', () => cmd.computerName(), ''],
    ['home_name', () => cmd.homeName(), ''],
    ['device_id', () => cmd.deviceId(), null],
    ['duplicates_progress', () => cmd.duplicatesProgress(), [0, 0]],
    ['running_browsers', () => cmd.runningBrowsers(), []],
    ['signin_listen', () => cmd.signinListen('a', 'b'), null],
    ['signin_code', () => cmd.signinCode(), null],
    ['update_check', () => cmd.updateCheck(), null],
    ['backup', () => cmd.backup(), { cloud_folders: [], system_backup: false }],
  ])('%s answers its sample', async (_, call, expected) => {
    expect(await call()).toEqual(expected);
  });

  it('rejects the microphone test with mic', async () => {
    await expect(cmd.voiceStart('', 1, { test: true })).rejects.toBe('mic');
  });

  it('boot times: eight boots five days apart, the last five days ago', async () => {
    vi.setSystemTime(new Date('2026-03-01T12:00:00Z'));
    const boots = await cmd.bootTimes();
    const now = Math.floor(Date.now() / 1000);
    expect(boots.map((b) => b.secs)).toEqual([74, 70, 71, 68, 52, 49, 47, 48]);
    expect(now - boots[7].at).toBe(5 * 86400);
    expect(boots[1].at - boots[0].at).toBe(5 * 86400);
  });

  it.each([
    [false, ['app_closing'], ['video_driver', 'app_closing']],
    [true, ['app_closing'], ['app_closing']],
  ])('stability sample on a Mac=%s', async (mac, macGroups, otherGroups) => {
    onMac(mac);
    const s = await cmd.stability();
    expect(s?.groups.map((g) => g.id)).toEqual(mac ? macGroups : otherGroups);
  });

  it('previews change keys made from the request', async () => {
    onMac(true);
    expect(await cmd.previewFix('disable_startup_items', { items: ['LA:com.a.b', 'LA:x:y'] })).toEqual([
      'action.startup_disable.item:com.a.b',
      'action.startup_disable.item:y',
    ]);
    expect(await cmd.previewFix('free_disk_space', { areas: ['user_temp'], bytes: 5 })).toEqual(['action.disk_clean.area.user_temp']);
    expect(await cmd.previewFix('flush_dns', {})).toEqual(['action.network.flush_dns']);
    expect(await cmd.previewFix('disable_startup_items', { items: [] })).toBeNull();
  });
});

describe('the simulated fix journal', () => {
  it('applies startup items undoably and undoes them by entry id', async () => {
    onMac(false);
    vi.useFakeTimers();
    const report = cmd.scan();
    await vi.runAllTimersAsync();
    vi.useRealTimers();
    const r = await report;
    const startup = r.findings.find((f) => f.id === 'startup_many')!;
    const reply = await cmd.applyFixesCommand([{ finding_id: 'startup_many', recipe_id: 'disable_startup_items', params: startup.params }]);
    expect(reply.restore_point).toBe(true);
    const [o] = reply.outcomes;
    expect(o).toMatchObject({ ok: true, undoable: true, checked: true, freed_bytes: null, entry_id: 1 });
    expect(o.changed).toEqual(['action.startup_disable.item:Spotify', 'action.startup_disable.item:Microsoft Teams', 'action.startup_disable.item:Dropbox']);
    expect((await cmd.history())[0]).toMatchObject({ id: 1, status: 'applied', can_undo: true, title_key: 'recipe.disable_startup_items' });
    await cmd.undoFix(1);
    expect((await cmd.history())[0]).toMatchObject({ id: 1, status: 'undone', can_undo: false });
    await expect(cmd.undoFix(1)).rejects.toBe('this fix can no longer be undone');
    await expect(cmd.undoFix(99)).rejects.toBe('journal entry 99 not found');
  });

  it.each([
    // recipe, params, mac, undoable, freed, checked, changed
    ['free_disk_space', { areas: ['user_temp', 'crash_dumps'], bytes: 1400 }, false, false, 1400, true, ['action.disk_clean.area.user_temp', 'action.disk_clean.area.crash_dumps']],
    ['free_disk_space', { areas: [] }, false, false, 0, true, []],
    ['flush_dns', {}, false, false, null, false, ['action.network.flush_dns']],
    ['uninstall_app', { items: ['com.x'], bytes: 10 }, true, true, null, true, ['action.apps_uninstall.item:com.x']],
    ['uninstall_app', { items: ['{A}'], bytes: 10 }, false, false, 10, true, ['action.apps_uninstall.item:{A}']],
    ['recycle_files', { items: ['a07e93b2c4d51f68', 'unknown-id'] }, false, true, null, true, ['action.recycle_files.item:Photos backup.zip', 'action.recycle_files.item:unknown-id']],
    ['close_apps', { items: ['Google Chrome'] }, false, false, 0, true, ['action.apps_close.item:Google Chrome']],
    ['block_notifications', { items: ['chrome|Default|https://a.example'] }, false, true, null, true, ['action.block_notifications.site:https://a.example']],
  ] as const)('%s %j on a Mac=%s', async (recipe, params, mac, undoable, freed, checked, changed) => {
    onMac(mac);
    const { outcomes } = await cmd.applyFixesCommand([{ finding_id: 'x', recipe_id: recipe, params: { ...params } }]);
    expect(outcomes[0]).toMatchObject({ undoable, freed_bytes: freed, checked, changed: [...changed] });
    expect((await cmd.history())[0]).toMatchObject({ can_undo: undoable, reversible: undoable, freed_bytes: freed });
  });

  it('numbers entries from 1 and lists them newest first', async () => {
    await cmd.applyFixesCommand([
      { finding_id: 'a', recipe_id: 'flush_dns', params: {} },
      { finding_id: 'b', recipe_id: 'renew_ip', params: {} },
    ]);
    await cmd.applyFixesCommand([{ finding_id: 'c', recipe_id: 'sound_on', params: {} }]);
    expect((await cmd.history()).map((e) => e.id)).toEqual([3, 2, 1]);
  });
});
