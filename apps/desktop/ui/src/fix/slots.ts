// Cards other parts of the interface place above the history: the month
// summary and the disk trend. Until one is set its place stays empty.

import type { ComponentType } from 'react';
import type { HistoryEntry } from './api';

export interface FixSlots {
  month: ComponentType<{ entries: HistoryEntry[] }> | null;
  trend: ComponentType | null;
}

export const fixSlots: FixSlots = { month: null, trend: null };

export function setFixSlots(slots: Partial<FixSlots>) {
  Object.assign(fixSlots, slots);
}
