// Cards other parts of the interface place on the fix screens: the month
// summary and the disk trend above the history, the family offer after a fix.
// Until one is set its place stays empty.

import type { ComponentType } from 'react';
import type { HistoryEntry } from './api';

export interface FixSlots {
  month: ComponentType<{ entries: HistoryEntry[] }> | null;
  trend: ComponentType | null;
  familyOffer: ComponentType | null;
}

export const fixSlots: FixSlots = { month: null, trend: null, familyOffer: null };

export function setFixSlots(slots: Partial<FixSlots>) {
  Object.assign(fixSlots, slots);
}
