// The usage events no single screen owns: screen changes, onboarding, the
// owner's switches and a completed sign-in.

import { accountStore } from '../account/account';
import { navStore } from '../store/nav';
import { prefsStore, type Prefs } from '../store/prefs';
import { clearCounters, countEvent } from '../usage';

export const trackedSettings = ['autopilot', 'autoCheck', 'assistant', 'trendAlerts', 'familyShare', 'autostart', 'sound'] as const satisfies readonly (keyof Prefs)[];

let installed: (() => void) | null = null;

/** Subscribes once; later calls return the same stop function. */
export function trackUsage(): () => void {
  if (installed) return installed;
  let signinPending = false;
  const countSignin = () => {
    const via = accountStore.getState().account?.via;
    if (!via) return false;
    countEvent('signin_done', via.p);
    return true;
  };
  const stops = [
    navStore.subscribe((s, prev) => {
      if (s.screen !== prev.screen) countEvent('screen', s.screen);
    }),
    prefsStore.subscribe((s, prev) => {
      // Statistics switched off drop what was counted at once.
      if (!s.usageStats && prev.usageStats) clearCounters();
      if (s.onboarded && !prev.onboarded) countEvent('onboarded');
      for (const name of trackedSettings) {
        if (s[name] !== prev[name]) countEvent('setting', `${name}_${s[name] ? 'on' : 'off'}`);
      }
    }),
    accountStore.subscribe((s, prev) => {
      if (s.signedIn === true && prev.signedIn === false) signinPending = !countSignin();
      else if (signinPending && s.signedIn === true && s.account !== prev.account) signinPending = !countSignin();
      if (s.signedIn !== true) signinPending = false;
    }),
  ];
  installed = () => {
    for (const stop of stops) stop();
    installed = null;
  };
  return installed;
}
