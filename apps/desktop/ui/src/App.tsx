// The page frame: the welcome screen until the owner is onboarded, then the
// title bar, the top navigation, the current screen and the update toast.

import { useEffect, useRef, useState, type ComponentType } from 'react';
import { useBackgroundWork } from './automation/background';
import { useAccountServices } from './account/start';
import { onShellEvent, upgradeWatch } from './bridge/commands';
import { i18n } from './i18n';
import { NoticesScreen } from './frame/NoticesScreen';
import { PartBoundary, ScreenBoundary } from './frame/ScreenBoundary';
import { TitleBar, titleBarHeight } from './frame/TitleBar';
import { TopNav } from './frame/TopNav';
import { UpdateToast } from './frame/UpdateToast';
import { WelcomeScreen } from './frame/WelcomeScreen';
import { clearTrayAttention, markHiddenToTray, setTrayLabels, showTrayHint } from './frame/notices';
import { HomeScreen } from './screens/HomeScreen';
import { SettingsScreen } from './screens/SettingsScreen';
import { TopicScreen } from './topic/TopicScreen';
import { AssistantScreen } from './screens/AssistantScreen';
import { DoneScreen } from './screens/DoneScreen';
import { FamilyScreen } from './screens/FamilyScreen';
import { HistoryScreen } from './screens/HistoryScreen';
import { NetworkScreen } from './screens/NetworkScreen';
import { RepairScreen } from './screens/RepairScreen';
import { SignInScreen } from './screens/SignInScreen';
import { navStore, type Screen } from './store/nav';
import { prefsStore } from './store/prefs';
import { cancelOpenQuestion } from './ui/question';

const SCREENS: Record<Screen, ComponentType> = {
  home: HomeScreen,
  topic: TopicScreen,
  done: DoneScreen,
  network: NetworkScreen,
  repair: RepairScreen,
  assistant: AssistantScreen,
  history: HistoryScreen,
  notices: NoticesScreen,
  settings: SettingsScreen,
  family: FamilyScreen,
  signin: SignInScreen,
};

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

/** Escape cancels an open question, else goes back, unless the owner is typing. */
function useEscapeBack(main: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.repeat || e.defaultPrevented) return;
      if (typing(document.activeElement)) return;
      if (cancelOpenQuestion()) {
        e.preventDefault();
        return;
      }
      const back = Array.from(main.current?.querySelectorAll<HTMLButtonElement>('button.back') ?? []).find((b) => !b.disabled);
      if (!back) return;
      back.click();
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [main]);
}

function focusHeading(main: HTMLElement | null) {
  const heading = main?.querySelector<HTMLElement>('h1');
  if (!heading) return;
  if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  heading.focus();
}

/**
 * When the focused element leaves the page (a progress view replaced by its
 * results, a button replaced by what it started), focus would fall to the
 * page body and a keyboard or screen-reader user would start over from the
 * top: it goes to the screen's heading instead.
 */
function useFocusKeeper(main: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    const el = main.current;
    if (!el || typeof MutationObserver === 'undefined') return;
    let last: Element | null = null;
    const onFocus = (e: FocusEvent) => {
      last = e.target instanceof Element ? e.target : null;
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
      focusHeading(el);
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

function Main() {
  const screen = navStore((s) => s.screen);
  const main = useRef<HTMLElement>(null);
  const first = useRef(true);
  const [entering, setEntering] = useState(false);
  const [resets, setResets] = useState(0);
  useEscapeBack(main);
  useFocusKeeper(main);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    focusHeading(main.current);
    setEntering(true);
    const timer = setTimeout(() => setEntering(false), ENTERING_MS);
    return () => clearTimeout(timer);
  }, [screen]);
  const Current = SCREENS[screen] ?? HomeScreen;
  return (
    <main className="main" ref={main} data-entering={entering ? '' : undefined}>
      <div className="screen" key={`${screen}-${resets}`}>
        <ScreenBoundary onReset={() => setResets((n) => n + 1)}>
          <Current />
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
  useBackgroundWork();
  useAccountServices();
  useEffect(() => {
    void upgradeWatch(onboarded && upgradeTips);
  }, [onboarded, upgradeTips]);

  const offset = titleBarHeight();
  if (!onboarded) {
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
      <Main />
      <PartBoundary>
        <UpdateToast />
      </PartBoundary>
    </div>
  );
}
