// A fault inside one screen must not blank the whole window: the frame keeps
// its navigation, and the screen's place shows a short message with a way home.

import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useT } from '../i18n/useT';
import { navStore } from '../store/nav';
import { Button } from '../ui/widgets';

function ScreenFailed({ onHome }: { onHome: () => void }) {
  const t = useT();
  return (
    <div className="screen-failed" role="alert">
      <h1>{t('screen_error.title')}</h1>
      <p className="lead">{t('screen_error.body')}</p>
      <Button onClick={onHome}>{t('screen_error.home')}</Button>
    </div>
  );
}

export class ScreenBoundary extends Component<{ children: ReactNode; onReset: () => void }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    // Kept for whoever looks at the web view's console; nothing leaves the computer.
    console.warn('screen failed', error, info.componentStack);
  }

  private home = () => {
    const nav = navStore.getState();
    // Home itself may be what failed: then the parent builds it anew.
    if (nav.screen === 'home') this.props.onReset();
    else nav.go('home');
  };

  render() {
    return this.state.failed ? <ScreenFailed onHome={this.home} /> : this.props.children;
  }
}

/** Around a part of the frame (header, toast): a fault there hides only that part. */
export class PartBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.warn('frame part failed', error, info.componentStack);
  }

  render() {
    return this.state.failed ? null : this.props.children;
  }
}
