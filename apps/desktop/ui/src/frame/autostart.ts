// Keeps the login item in step with the owner's choice.

import { isDesktop, invoke } from '../bridge/bridge';
import type { Prefs } from '../store/prefs';

let actedOn: boolean | null = null;

/** For tests: a fresh page. */
export function resetAutostart() {
  actedOn = null;
}

export async function syncAutostart(prefs: Pick<Prefs, 'onboarded' | 'autostart'>): Promise<void> {
  if (!isDesktop() || !prefs.onboarded) return;
  const want = prefs.autostart;
  if (actedOn === want) return;
  actedOn = want;
  try {
    const enabled = await invoke<boolean>('plugin:autostart|is_enabled');
    if (want && !enabled) await invoke('plugin:autostart|enable');
    if (!want && enabled) await invoke('plugin:autostart|disable');
  } catch {
    // Try again at the next change of the preference.
    actedOn = null;
  }
}
