// The fix screens and cards; importing this places the file cards in the
// disk section.

import { setDiskSideCards } from '../topic/DiskSection';
import { BigFilesCard } from './BigFilesCard';
import { DuplicatesCard } from './DuplicatesCard';

setDiskSideCards({ big: BigFilesCard, dup: DuplicatesCard });

export * from './api';
export { BigFilesCard } from './BigFilesCard';
export { DuplicatesCard } from './DuplicatesCard';
export { DoneView, heldReportIsSample } from './DoneView';
export { HistoryView } from './HistoryView';
export { setFixSlots, type FixSlots } from './slots';
