// The page frame: the welcome screen until the owner is onboarded, then the
// title bar, the top navigation, the current screen and the update toast.

import { useEffect, useRef, useState, type ComponentType } from 'react';
import { useBackgroundWork } from './automation/background';
import { useAccountServices } from './account/start';
import { onShellEvent, upgradeWatch } from './bridge/commands';
import { i18n } from './i18n';
import { NoticesScreen } from './frame/NoticesScreen';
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

/** Escape goes back, unless the owner is typing. */
function useEscapeBack(main: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.repeat || e.defaultPrevented) return;
      if (typing(document.activeElement)) return;
      const back = Array.from(main.current?.querySelectorAll<HTMLButtonElement>('button.back') ?? []).find((b) => !b.disabled);
      if (!back) return;
      back.click();
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [main]);
}

function Main() {
  const screen = navStore((s) => s.screen);
  const main = useRef<HTMLElement>(null);
  const first = useRef(true);
  const [entering, setEntering] = useState(false);
  useEscapeBack(main);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const heading = main.current?.querySelector<HTMLElement>('h1');
    if (heading) {
      if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
      heading.focus();
    }
    setEntering(true);
    const timer = setTimeout(() => setEntering(false), ENTERING_MS);
    return () => clearTimeout(timer);
  }, [screen]);
  const Current = SCREENS[screen] ?? HomeScreen;
  return (
    <main className="main" ref={main} data-entering={entering ? '' : undefined}>
      <div className="screen" key={screen}>
        <Current />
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
      <TitleBar />
      <TopNav />
      <Main />
      <UpdateToast />
    </div>
  );
}
