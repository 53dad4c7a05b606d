// Everything the page runs by itself, started once by the frame: the
// automatic check with its clean-up and alerts, and the usage statistics.

import { useEffect } from 'react';
import { trackUsage } from '../settings/track';
import { prefsStore } from '../store/prefs';
import { useUsageStats } from '../usage';
import { useAutomation } from './autoCheck';
// The history cards register themselves with the screen that shows them.
import './TrendCards';

export function useBackgroundWork() {
  useAutomation();
  useUsageStats(prefsStore((s) => s.onboarded && s.usageStats));
  useEffect(() => trackUsage(), []);
}
