import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell, type FakeShell } from '../test/fakeBridge';
import { accountStore } from '../account/account';
import { App, loadAllScreens } from '../App';
import { i18n } from '../i18n';
import de from '../i18n/locales/de.json';
import { navStore, initialNav } from '../store/nav';
import { prefsStore, reloadPrefs } from '../store/prefs';
import { resetAutostart, syncAutostart } from './autostart';
import { blockContextMenu } from './contextMenu';
import { handleLinks, setJoinLinkParser } from './deepLinks';
import {
  addNotice,
  attentionStore,
  clearTrayAttention,
  markHiddenToTray,
  noticesStore,
  notifyUser,
  showTrayHint,
  unreadCount,
} from './notices';
import { checkForUpdate, installUpdate, skipUpdate, updateStore } from './updates';

function freshFrame() {
  noticesStore.getState().set({ list: [], seen: 0, tabs: {} });
  attentionStore.setState({ on: false });
  markHiddenToTray(false);
  updateStore.setState({ state: { kind: 'none' }, manual: 'idle' });
  navStore.setState(initialNav());
  resetAutostart();
  reloadPrefs();
}

let shell: FakeShell;
// Every screen is read ahead, as the page does once idle, so a press opens
// its screen at once.
beforeAll(loadAllScreens);
beforeEach(() => {
  freshFrame();
  shell = installShell()
    .answer('tray_attention', null)
    .answer('tray_labels', null)
    .answer('mac_notify', null)
    .answer('upgrade_watch', null)
    .answer('plugin:notification|is_permission_granted', false);
});
afterEach(() => vi.restoreAllMocks());

const attentionCalls = () => shell.calls.filter((c) => c.name === 'tray_attention').map((c) => c.args.on);

describe('notices', () => {
  it('keeps the 50 newest and counts unread notices per tab', () => {
    for (let i = 1; i <= 51; i++) addNotice(`n${i}`, '', i, i % 2 ? 'history' : 'results');
    const { list } = noticesStore.getState();
    expect([list.length, list[0].title, list[49].title]).toEqual([50, 'n51', 'n2']);
    noticesStore.getState().set({ seen: 40, tabs: { history: 45 } });
    // history: odd ats above 45 -> 47, 49, 51; home: even ats above 40 -> 42..50
    expect([unreadCount('history'), unreadCount('home'), unreadCount('family')]).toEqual([3, 5, 0]);
  });

  it.each([
    ['in front', true, false, []],
    ['closed into the tray', true, true, [true]],
    ['without focus', false, false, [true]],
  ])('a notice while the window is %s', async (_, focused, hidden, expected) => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(focused);
    markHiddenToTray(hidden);
    await notifyUser('Title', 'Body', 'history');
    await notifyUser('Again', 'Body');
    expect(noticesStore.getState().list.map((n) => n.title)).toEqual(['Again', 'Title']);
    expect(attentionCalls()).toEqual(expected);
    clearTrayAttention();
    expect(attentionStore.getState().on).toBe(false);
  });

  it('survives a reload; a stored list with a foreign entry reads empty', () => {
    addNotice('Kept', 'body', 5, 'family');
    noticesStore.getState().markTab('family', 7);
    noticesStore.getState().reload();
    expect([noticesStore.getState().list, noticesStore.getState().tabs]).toEqual([[{ at: 5, title: 'Kept', body: 'body', go: 'family' }], { family: 7 }]);
    localStorage.setItem('kolvex.notices', JSON.stringify({ state: { list: [{ at: 1, title: 'x', body: '', go: 'elsewhere' }], seen: 3 }, version: 0 }));
    noticesStore.getState().reload();
    expect([noticesStore.getState().list, noticesStore.getState().seen]).toEqual([[], 3]);
  });

  it('does nothing outside the desktop shell', async () => {
    delete window.__KOLVEX__;
    await notifyUser('Title', 'Body');
    expect(noticesStore.getState().list).toEqual([]);
  });

  it('sends the tray hint once per profile, even when notifications are refused', async () => {
    const ask = vi.fn(async () => 'denied' as NotificationPermission);
    vi.stubGlobal('Notification', Object.assign(vi.fn(), { permission: 'default', requestPermission: ask }));
    await showTrayHint();
    await showTrayHint();
    expect(ask).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('kolvex.trayHintShown')).toBe('1');
    vi.unstubAllGlobals();
  });
});

describe('updates', () => {
  const notices = () => noticesStore.getState().list.map((n) => n.title);

  it('an automatic check ignores the skipped version; a manual one offers it', async () => {
    shell.answer('update_check', '1.2.0');
    localStorage.setItem('kolvex.update.skip', '1.2.0');
    await checkForUpdate();
    expect(updateStore.getState().state).toEqual({ kind: 'none' });
    expect(notices()).toEqual([]);
    await checkForUpdate(true);
    expect(updateStore.getState()).toEqual({ state: { kind: 'ready', version: '1.2.0' }, manual: 'idle' });
  });

  it('announces a version once', async () => {
    shell.answer('update_check', '1.3.0');
    await checkForUpdate();
    await checkForUpdate();
    expect(notices()).toEqual(['Kolvex 1.3.0 is ready']);
  });

  it.each([
    ['no newer version', null, 'latest'],
    ['a failed check', () => Promise.reject('busy'), 'offline'],
  ])('a manual check with %s', async (_, answer, manual) => {
    shell.answer('update_check', answer);
    await checkForUpdate(true);
    expect(updateStore.getState()).toEqual({ state: { kind: 'none' }, manual });
  });

  it('the navigation checks at once and then every hour; the bell tells about a ready update', async () => {
    vi.useFakeTimers();
    shell.answer('update_check', null);
    prefsStore.getState().set({ onboarded: true });
    render(<App />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3_599_000);
    });
    const checks = () => shell.names().filter((n) => n === 'update_check').length;
    expect(checks()).toBe(1);
    shell.answer('update_check', '3.0.0');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1_000);
    });
    expect(checks()).toBe(2);
    expect(screen.getByRole('button', { name: 'Notices: an update is ready' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toContain('Kolvex 3.0.0 is ready');
    vi.useRealTimers();
  });

  it('a failed install can be tried again or skipped; a check never replaces installing', async () => {
    shell.answer('update_check', '2.0.0').answer('update_install', () => Promise.reject('bad signature'));
    await checkForUpdate();
    await installUpdate();
    expect(updateStore.getState().state).toEqual({ kind: 'failed', version: '2.0.0' });
    updateStore.setState({ state: { kind: 'installing', version: '2.0.0' } });
    await checkForUpdate();
    expect(updateStore.getState().state.kind).toBe('installing');
    updateStore.setState({ state: { kind: 'failed', version: '2.0.0' } });
    skipUpdate();
    expect([updateStore.getState().state.kind, localStorage.getItem('kolvex.update.skip')]).toEqual(['none', '2.0.0']);
  });
});

it.each([
  ['<p>text</p>', 'p', true],
  ['<input>', 'input', false],
  ['<textarea></textarea>', 'textarea', false],
  ['<div contenteditable="true"><b>x</b></div>', 'b', false],
])('the context menu over %s is blocked: %s', (html, selector, blocked) => {
  const host = document.createElement('div');
  host.innerHTML = html;
  document.body.appendChild(host);
  const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
  Object.defineProperty(e, 'target', { value: host.querySelector(selector) });
  blockContextMenu(e);
  expect(e.defaultPrevented).toBe(blocked);
  host.remove();
});

describe('start at login and links', () => {
  it('acts only after onboarding and only on a change, and retries after a failure', async () => {
    let enabled = false;
    shell
      .answer('plugin:autostart|is_enabled', () => enabled)
      .answer('plugin:autostart|enable', () => {
        enabled = true;
        return null;
      });
    await syncAutostart({ onboarded: false, autostart: true });
    await syncAutostart({ onboarded: true, autostart: true });
    await syncAutostart({ onboarded: true, autostart: true });
    await syncAutostart({ onboarded: true, autostart: false });
    const sent = () => shell.names().filter((n) => n.startsWith('plugin:autostart'));
    expect(sent()).toEqual(['plugin:autostart|is_enabled', 'plugin:autostart|enable', 'plugin:autostart|is_enabled', 'plugin:autostart|disable']);
    // This shell cannot disable: the same value is tried again next time.
    await syncAutostart({ onboarded: true, autostart: false });
    expect(sent().slice(4)).toEqual(['plugin:autostart|is_enabled', 'plugin:autostart|disable']);
  });

  it('the first accepted link of a batch opens the family screen', () => {
    setJoinLinkParser((u) => (u.startsWith('kolvex://join/') ? u.slice(14) : null));
    expect(handleLinks(['https://x', 'kolvex://join/ABCD2345', 'kolvex://join/ZZZZ9999'])).toBe(true);
    expect([navStore.getState().screen, navStore.getState().familyJoin, navStore.getState().familyAsk]).toEqual(['family', 'ABCD2345', 'join']);
    setJoinLinkParser(() => null);
  });
});

describe('the frame', () => {
  it('shows the welcome screen until the owner gets started', async () => {
    render(<App />);
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(shell.calls.find((c) => c.name === 'upgrade_watch')?.args).toEqual({ on: false });
    await act(async () => screen.getByRole('button', { name: 'Get started' }).click());
    expect(prefsStore.getState().onboarded).toBe(true);
    expect(screen.getByRole('button', { name: 'Home', current: 'page' })).toBeTruthy();
    // The pressed button left with the welcome screen: focus goes to the home heading, not the page body.
    const heading = screen.getByRole('heading', { level: 1 });
    await waitFor(() => expect(document.activeElement).toBe(heading));
    expect(shell.calls.filter((c) => c.name === 'upgrade_watch').at(-1)?.args).toEqual({ on: true });
  });

  it('a page that opens on the home screen leaves focus where the web view puts it', async () => {
    prefsStore.getState().set({ onboarded: true });
    render(<App />);
    await screen.findByRole('heading', { level: 1 });
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(document.activeElement).toBe(document.body);
  });

  it('the header names the signed-in account, else offers to sign in', async () => {
    prefsStore.getState().set({ onboarded: true });
    // A header wide enough for the name.
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(2000);
    accountStore.setState({ signedIn: false, account: null });
    render(<App />);
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeTruthy();
    const ann = { p: 'google' as const, m: 'ann@example.com', n: 'Ann' };
    await act(async () => accountStore.setState({ signedIn: true, account: { via: ann, ids: [ann] } }));
    // Named by what it shows, so voice control by the visible name finds it.
    expect(screen.getByRole('button', { name: 'Ann' }).title).toBe('Account');
  });

  it('a shell that cannot subscribe to events still shows the page', async () => {
    const refusing = installShell();
    const plain = refusing.invoke.bind(refusing);
    refusing.invoke = (name, args) => (name === 'plugin:event|listen' ? Promise.reject('no events') : plain(name, args));
    refusing.answer('tray_labels', null).answer('upgrade_watch', null);
    render(<App />);
    await act(async () => {});
    expect(screen.getByRole('button', { name: 'Get started' })).toBeTruthy();
  });

  it('sends the tray texts and the hint on the first close into the tray', async () => {
    vi.stubGlobal('Notification', Object.assign(vi.fn(), { permission: 'granted', requestPermission: vi.fn() }));
    render(<App />);
    await act(async () => {});
    expect(shell.calls.find((c) => c.name === 'tray_labels')?.args).toEqual({ open: 'Open Kolvex', quit: 'Quit Kolvex', tooltip: 'Kolvex' });
    await act(async () => shell.emit('hidden-to-tray', null));
    expect(Notification).toHaveBeenCalledWith('Kolvex keeps running', expect.anything());
    vi.unstubAllGlobals();
  });

  it('re-sends the tray texts after a language change, with the tooltip that matches attention', async () => {
    render(<App />);
    attentionStore.setState({ on: true });
    await act(async () => {
      await i18n.changeLanguage('de');
    });
    const last = shell.calls.filter((c) => c.name === 'tray_labels').at(-1)?.args;
    expect(last).toEqual({ open: de.tray.open, quit: de.tray.quit, tooltip: de.tray.tooltip_new });
    await act(async () => {
      await i18n.changeLanguage('en');
    });
  });

  it('the notices screen opens the automatic check results and offers a waiting update', async () => {
    prefsStore.getState().set({ onboarded: true });
    const auto = { findings: [], demo: false };
    navStore.setState({ autoResult: auto });
    updateStore.setState({ state: { kind: 'ready', version: '1.4.0' } });
    addNotice('The check found 2 things worth a look', '', Date.now(), 'results');
    render(<App />);
    await act(async () => navStore.getState().openNotices());
    expect(screen.getByRole('heading', { name: 'Kolvex 1.4.0 is ready' })).toBeTruthy();
    expect(noticesStore.getState().seen).toBeGreaterThanOrEqual(noticesStore.getState().list[0].at);
    shell.answer('topic_check', () => new Promise(() => {}));
    await act(async () => screen.getByRole('button', { name: 'Show results' }).click());
    expect([navStore.getState().screen, navStore.getState().topic, navStore.getState().autoResult]).toEqual(['topic', 'all', null]);
  });

  const input = (text: string) => () => Object.assign(document.createElement('input'), { value: text });
  it.each([
    ['an empty field goes back', input(''), 'home'],
    ['typed text stays', input('why'), 'settings'],
    // Escape is the list's own key: it closes the list or takes back a step.
    ['a drop-down list stays', () => document.createElement('select'), 'settings'],
  ])('Escape: %s', async (_, make, after) => {
    prefsStore.getState().set({ onboarded: true });
    render(<App />);
    await act(async () => navStore.getState().go('settings'));
    const field = make();
    document.body.appendChild(field);
    field.focus();
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(navStore.getState().screen).toBe(after);
    field.remove();
  });

  it('marks the tab of the current screen and clears its badge', async () => {
    prefsStore.getState().set({ onboarded: true });
    addNotice('Fixed', '', Date.now() - 1000, 'history');
    render(<App />);
    expect(screen.getByRole('button', { name: /History/ }).textContent).toContain('1 new');
    await act(async () => screen.getByRole('button', { name: /History/ }).click());
    expect(screen.getByRole('button', { name: 'History', current: 'page' })).toBeTruthy();
    await act(async () => navStore.getState().check('disk'));
    expect(screen.getByRole('button', { name: 'Home', current: 'page' })).toBeTruthy();
  });
});
