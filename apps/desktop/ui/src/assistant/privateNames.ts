// The names this computer knows that must stay on it: its own name (on a Mac
// it usually holds the owner's first name), the names of the family's
// computers, as the owner gave them and as they share them, and the owner's
// home folder.

import { computerName, homeName } from '../bridge/commands';
import { familyListStore } from '../family/list';
import { prefsStore } from '../store/prefs';
import type { PrivateNames } from './redact';

export async function gatherPrivateNames(): Promise<PrivateNames> {
  const [own, home] = await Promise.all([computerName().catch(() => ''), homeName().catch(() => '')]);
  const prefs = prefsStore.getState();
  const names: unknown[] = [own, prefs.familyName, ...Object.values(prefs.familyNames ?? {})];
  for (const c of familyListStore.getState().list ?? []) names.push(c.status?.name);
  return { names: names.filter((n): n is string => typeof n === 'string' && n.trim() !== ''), home: home || null };
}
