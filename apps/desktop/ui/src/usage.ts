// The usage counter every screen calls. The counters themselves and their
// upload come with the statistics settings; until then counting is a no-op
// so screens can already report what happens.

export function countEvent(name: string, detail?: string): void {
  void name;
  void detail;
}
