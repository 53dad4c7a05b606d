// The disk and battery trends. A check hands every system drive it sees to
// `addDiskSample`; the samples and the alerts built on them come with the
// trends screen, so for now a sample is only passed on to whoever listens.

type DiskSample = { total_bytes: number; free_bytes: number };
const listeners = new Set<(d: DiskSample) => void>();

export function onDiskSample(f: (d: DiskSample) => void): () => void {
  listeners.add(f);
  return () => listeners.delete(f);
}

export function addDiskSample(drive: DiskSample | null | undefined, demo: boolean): void {
  if (!drive || demo) return;
  for (const f of listeners) f(drive);
}
