// What a round of fixes did, for the report the navigation holds.
import { DoneView } from '../fix';
import { navStore } from '../store/nav';

export function DoneScreen() {
  const outcomes = navStore((s) => s.outcomes);
  const restorePoint = navStore((s) => s.restorePoint);
  return <DoneView outcomes={outcomes} restorePoint={restorePoint} />;
}
