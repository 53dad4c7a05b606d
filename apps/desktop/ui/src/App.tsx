// The page frame: the welcome screen until the owner is onboarded, then the
// title bar, the top navigation, the current screen and the update toast.

import { useCallback, useEffect, useRef, useState, type ComponentType } from 'react';
import { useBackgroundWork } from './automation/background';
import { useAccountServices } from './account/start';
import { onShellEvent, upgradeWatch } from './bridge/commands';
import { i18n } from './i18n';
import { PartBoundary, ScreenBoundary } from './frame/ScreenBoundary';
import { TitleBar, titleBarHeight } from './frame/TitleBar';
import { TopNav } from './frame/TopNav';
import { UpdateToast } from './frame/UpdateToast';
import { WelcomeScreen } from './frame/WelcomeScreen';
import { LOADERS, loadAllScreens, loadScreen, loaded } from './frame/screenParts';
import { HomeScreen } from './screens/HomeScreen';
import { clearTrayAttention, markHiddenToTray, setTrayLabels, showTrayHint } from './frame/notices';
import { navStore, type Screen } from './store/nav';
import { prefsStore } from './store/prefs';
import { cancelOpenQuestion } from './ui/question';

export { loadAllScreens };

const READ_AHEAD_MS = 2000;

function useReadAhead() {
  useEffect(() => {
    let idle: number | undefined;
    const timer = setTimeout(() => {
      const all = () => void loadAllScreens().catch(() => undefined);
      if (typeof requestIdleCallback === 'function') idle = requestIdleCallback(all, { timeout: READ_AHEAD_MS });
      else all();
    }, READ_AHEAD_MS);
    return () => {
      clearTimeout(timer);
      if (idle !== undefined) cancelIdleCallback(idle);
    };
  }, []);
}

/**
 * The component of a screen, or null while its part is being read. A part
 * that cannot be read is thrown at render, so the screen's boundary shows
 * its notice with the way to try again.
 */
function useScreen(screen: Screen): ComponentType | null {
  const known = screen in LOADERS || screen === 'home';
  const name = known ? screen : 'home';
  const [state, setState] = useState<{ name: Screen; error: unknown } | null>(null);
  const ready = name === 'home' ? HomeScreen : loaded[name];
  useEffect(() => {
    if (ready || name === 'home') return;
    let live = true;
    loadScreen(name as keyof typeof LOADERS).then(
      () => live && setState({ name, error: null }),
      (error: unknown) => live && setState({ name, error: error ?? new Error('screen not loaded') }),
    );
    return () => {
      live = false;
    };
  }, [name, ready]);
  if (state && state.name === name && state.error) throw state.error;
  return ready ?? null;
}

const ENTERING_MS = 1000;

/** Tray texts now and after every language change; the close into the tray. */
function useTray() {
  useEffect(() => {
    setTrayLabels();
    const onLang = () => setTrayLabels();
    i18n.on('languageChanged', onLang);
    return () => i18n.off('languageChanged', onLang);
  }, []);
  useEffect(() => {
    const stop = onShellEvent('hidden-to-tray', () => {
      markHiddenToTray();
      void showTrayHint();
    });
    return () => void stop.then((u) => u());
  }, []);
}

export function useTrayAttentionReset() {
  useEffect(() => {
    const reset = () => {
      if (document.hidden) return;
      markHiddenToTray(false);
      clearTrayAttention();
    };
    window.addEventListener('focus', reset);
    document.addEventListener('visibilitychange', reset);
    return () => {
      window.removeEventListener('focus', reset);
      document.removeEventListener('visibilitychange', reset);
    };
  }, []);
}

const typing = (el: Element | null) =>
  (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) && el.value !== '';

/**
 * Escape cancels an open question, else goes back, unless the owner is
 * typing or is in a drop-down list, where Escape is the list's own key.
 */
function useEscapeBack(main: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.repeat || e.defaultPrevented) return;
      if (typing(document.activeElement) || document.activeElement instanceof HTMLSelectElement) return;
      if (cancelOpenQuestion()) {
        e.preventDefault();
        return;
      }
      const back = Array.from(main.current?.querySelectorAll<HTMLButtonElement>('button.back') ?? []).find((b) => !b.disabled && b.getAttribute('aria-disabled') !== 'true');
      if (!back) return;
      back.click();
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [main]);
}

function takeFocus(el: HTMLElement) {
  if (!el.hasAttribute('tabindex')) el.setAttribute('tabindex', '-1');
  el.focus();
}

function focusHeading(main: HTMLElement | null) {
  const heading = main?.querySelector<HTMLElement>('h1');
  if (heading) takeFocus(heading);
}

/**
 * When the focused element leaves the page (a progress view replaced by its
 * results, a button replaced by what it started), focus would fall to the
 * page body and a keyboard or screen-reader user would start over from the
 * top: it goes to the part of the screen that held the element when that is
 * still there (a row whose undo button gave way to its new state, marked
 * data-focus-holder), else to the screen's heading.
 */
function useFocusKeeper(main: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    const el = main.current;
    if (!el || typeof MutationObserver === 'undefined') return;
    let last: Element | null = null;
    let holder: HTMLElement | null = null;
    const onFocus = (e: FocusEvent) => {
      last = e.target instanceof Element ? e.target : null;
      holder = last?.parentElement?.closest<HTMLElement>('[data-focus-holder]') ?? null;
    };
    // An ordinary blur (a click on plain text, another window) leaves the
    // element in place: then nothing was lost and nothing is moved later.
    const onBlur = (e: FocusEvent) => {
      const target = e.target;
      queueMicrotask(() => {
        if (target === last && last instanceof Element && last.isConnected) last = null;
      });
    };
    const observer = new MutationObserver(() => {
      const active = document.activeElement;
      if (!last || last.isConnected || (active && active !== document.body)) return;
      last = null;
      if (holder?.isConnected) takeFocus(holder);
      else focusHeading(el);
    });
    el.addEventListener('focusin', onFocus);
    el.addEventListener('focusout', onBlur);
    observer.observe(el, { childList: true, subtree: true });
    return () => {
      el.removeEventListener('focusin', onFocus);
      el.removeEventListener('focusout', onBlur);
      observer.disconnect();
    };
  }, [main]);
}

function ScreenContent({ screen, onReady }: { screen: Screen; onReady: (ready: boolean) => void }) {
  const Current = useScreen(screen);
  useEffect(() => onReady(Current !== null), [Current, onReady]);
  return Current ? <Current /> : null;
}

/**
 * The current screen. `greeted` says the welcome screen has just given way
 * to it: its Start button is gone with the welcome screen, so the first
 * screen is entered like any other, its heading taking focus.
 */
function Main({ greeted }: { greeted: boolean }) {
  const screen = navStore((s) => s.screen);
  const main = useRef<HTMLElement>(null);
  const first = useRef(!greeted);
  const [entering, setEntering] = useState(false);
  const [resets, setResets] = useState(0);
  const [ready, setReady] = useState<Screen | null>(null);
  const onReady = useCallback((r: boolean) => setReady(r ? screen : null), [screen]);
  useEscapeBack(main);
  useFocusKeeper(main);
  // Focus moves to a new screen's heading once the screen is there, which
  // for a screen opened the first time may be a moment after the press,
  // unless the screen put focus in itself as it opened (the assistant
  // taking a question handed over from Home goes on in its question field).
  useEffect(() => {
    if (ready !== screen) return;
    if (first.current) {
      first.current = false;
      return;
    }
    const active = document.activeElement;
    if (!(active && active !== document.body && main.current?.contains(active))) focusHeading(main.current);
    setEntering(true);
    const timer = setTimeout(() => setEntering(false), ENTERING_MS);
    return () => clearTimeout(timer);
  }, [screen, ready]);
  return (
    <main className="main" ref={main} data-entering={entering ? '' : undefined}>
      <div className="screen" key={`${screen}-${resets}`}>
        <ScreenBoundary onReset={() => setResets((n) => n + 1)}>
          <ScreenContent screen={screen} onReady={onReady} />
        </ScreenBoundary>
      </div>
    </main>
  );
}

export function App() {
  const onboarded = prefsStore((s) => s.onboarded);
  const upgradeTips = prefsStore((s) => s.upgradeTips);
  useTray();
  useTrayAttentionReset();
  useReadAhead();
  useBackgroundWork();
  useAccountServices();
  useEffect(() => {
    void upgradeWatch(onboarded && upgradeTips);
  }, [onboarded, upgradeTips]);

  // Set once the welcome screen was shown in this page, so the screen that
  // follows it knows it was entered rather than opened with the page.
  const welcomed = useRef(false);
  const offset = titleBarHeight();
  if (!onboarded) {
    welcomed.current = true;
    return (
      <div className="frame welcome-frame" style={{ paddingTop: offset }}>
        <TitleBar />
        <div className="scroll">
          <WelcomeScreen />
        </div>
      </div>
    );
  }
  return (
    <div className="frame" style={{ paddingTop: offset }}>
      <PartBoundary>
        <TitleBar />
      </PartBoundary>
      <PartBoundary>
        <TopNav />
      </PartBoundary>
      <Main greeted={welcomed.current} />
      <PartBoundary>
        <UpdateToast />
      </PartBoundary>
    </div>
  );
}
