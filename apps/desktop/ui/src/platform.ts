/** True on a Mac: the Mac texts, layout and behaviour follow it. */
export function isMac(): boolean {
  if (typeof navigator === 'undefined') return false;
  const ua = navigator.userAgent || '';
  return ua.includes('Macintosh') || ua.includes('Mac OS X');
}
