// What the owner writes is cleared of folders, addresses and long numbers
// before it leaves the computer. Order matters: a path goes first, so an
// address or a name inside it goes with it.

const RUN = `[^\\s"'<>|]*`;
// A dot inside a name ("192.168.1.1.txt", "report.v2.pdf") is not yet the
// end of the file name, or part of the path would stay behind.
const FILE_END = `[^\\r\\n"<>|]{0,200}?\\.[A-Za-z0-9]{2,5}\\b(?![.\\\\/])`;

export const redactionRules: [RegExp, string][] = [
  [new RegExp(`[a-z]:\\\\Users\\\\${FILE_END}`, 'gi'), '[folder]'],
  [new RegExp(`[a-z]:\\\\Users\\\\${RUN}`, 'gi'), '[folder]'],
  [new RegExp(`%(?:USERPROFILE|APPDATA|LOCALAPPDATA|HOMEPATH)%${RUN}`, 'gi'), '[folder]'],
  [new RegExp(`\\\\\\\\[^\\s\\\\]+\\\\${RUN}`, 'g'), '[folder]'],
  [new RegExp(`\\b[A-Za-z]:\\\\${FILE_END}`, 'g'), '[folder]'],
  [new RegExp(`\\b[A-Za-z]:\\\\${RUN}`, 'g'), '[folder]'],
  [/(?:\\[^\s\\"<>|]+){2,}/g, '[folder]'],
  // A Mac names the owner in every home path, so those go the same way.
  [new RegExp(`(?:/Users/|~/)${FILE_END}`, 'g'), '[folder]'],
  [new RegExp(`(?:/Users/|~/)${RUN}`, 'g'), '[folder]'],
  [/[A-Za-z0-9_.+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+/g, '[email]'],
  [/\b[0-9A-Fa-f]{2}(?:[:-][0-9A-Fa-f]{2}){5}\b/g, '[device id]'],
  [/\b\d{1,3}(?:\.\d{1,3}){3}\b/g, '[address]'],
  [/\b[0-9A-Fa-f]{1,4}(?::[0-9A-Fa-f]{1,4}){3,7}\b/g, '[address]'],
  [/\b(?:\d[ -]?){11,18}\d\b/g, '[number]'],
  [/\+?\d[\d ()-]{8,}\d/g, '[number]'],
];

export function redact(text: string, privateNames: readonly string[] = []): string {
  let out = text;
  for (const [re, to] of redactionRules) out = out.replace(re, to);
  for (const name of privateNames) {
    if (name.trim().length >= 2) out = out.split(name).join('[name]');
  }
  return out;
}
