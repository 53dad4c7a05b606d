// The names this computer knows that must stay on it: its own name (on a Mac
// it usually holds the owner's first name) and the names of the family's
// computers, as the owner gave them and as they share them.

import { computerName } from '../bridge/commands';
import { familyListStore } from '../family/family';
import { prefsStore } from '../store/prefs';
import type { PrivateNames } from './redact';

export async function gatherPrivateNames(): Promise<PrivateNames> {
  const prefs = prefsStore.getState();
  const names: unknown[] = [await computerName().catch(() => ''), prefs.familyName, ...Object.values(prefs.familyNames ?? {})];
  for (const c of familyListStore.getState().list ?? []) names.push(c.status?.name);
  return { names: names.filter((n): n is string => typeof n === 'string' && n.trim() !== '') };
}
