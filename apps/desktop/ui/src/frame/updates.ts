// Updates of the program itself: the hourly check, the owner's own check, and
// installing or skipping a version.

import { useEffect } from 'react';
import { create } from 'zustand';
import { isDesktop } from '../bridge/bridge';
import { invoke } from '../bridge/bridge';
import { updateInstall } from '../bridge/commands';
import { t } from '../i18n';
import { STORAGE_KEYS } from '../store/persist';
import { readKey, writeKey } from '../store/storage';
import { countEvent } from '../usage';
import { markHiddenToTray, notifyUser } from './notices';

export type UpdateState =
  | { kind: 'none' }
  | { kind: 'ready'; version: string }
  | { kind: 'installing'; version: string }
  | { kind: 'failed'; version: string };
export type ManualCheck = 'idle' | 'checking' | 'latest' | 'offline';

export const updateStore = create<{ state: UpdateState; manual: ManualCheck }>(() => ({
  state: { kind: 'none' },
  manual: 'idle',
}));

const HOUR = 3_600_000;

export async function checkForUpdate(manual = false): Promise<void> {
  if (manual) updateStore.setState({ manual: 'checking' });
  if (!isDesktop()) {
    if (manual) updateStore.setState({ manual: 'latest' });
    return;
  }
  let found: unknown;
  try {
    // Sent directly: unlike the other shell commands, a failure here is
    // reported to the owner's own check.
    found = await invoke('update_check');
  } catch {
    if (manual) updateStore.setState({ manual: 'offline' });
    return;
  }
  const version = typeof found === 'string' && found !== '' ? found : null;
  const counts = version !== null && (manual || version !== readKey(STORAGE_KEYS.updateSkip));
  if (counts) {
    const before = updateStore.getState().state;
    if (before.kind === 'none' || before.version !== version) {
      void notifyUser(t('nav.update.notice_title', { version }), t('nav.update.notice_body'), 'update');
    }
    const now = updateStore.getState().state;
    if (now.kind !== 'installing') updateStore.setState({ state: { kind: 'ready', version } });
  }
  if (manual) updateStore.setState({ manual: counts ? 'idle' : 'latest' });
}

export async function installUpdate(): Promise<void> {
  countEvent('update_install');
  const s = updateStore.getState().state;
  if (s.kind !== 'ready' && s.kind !== 'failed') return;
  const version = s.version;
  updateStore.setState({ state: { kind: 'installing', version } });
  markHiddenToTray();
  void notifyUser(t('nav.update.installing_notice'), t('nav.update.installing_body'));
  try {
    await updateInstall();
  } catch {
    updateStore.setState({ state: { kind: 'failed', version } });
  }
}

export function skipUpdate() {
  const s = updateStore.getState().state;
  if (s.kind !== 'ready' && s.kind !== 'failed') return;
  writeKey(STORAGE_KEYS.updateSkip, s.version);
  updateStore.setState({ state: { kind: 'none' } });
}

export function useUpdates(checking: boolean) {
  const state = updateStore((s) => s.state);
  const manual = updateStore((s) => s.manual);
  useEffect(() => {
    if (!checking || !isDesktop()) return;
    void checkForUpdate();
    const timer = setInterval(() => void checkForUpdate(), HOUR);
    return () => clearInterval(timer);
  }, [checking]);
  return { state, manual, install: installUpdate, skip: skipUpdate };
}
