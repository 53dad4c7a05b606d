// What the owner writes is cleared of folders, addresses and long numbers
// before it leaves the computer. Order matters: a path goes first, so an
// address or a name inside it goes with it.

const RUN = `[^\\s"'<>|]*`;
// A dot inside a name ("192.168.1.1.txt", "report.v2.pdf") is not yet the
// end of the file name, or part of the path would stay behind.
const FILE_END = `[^\\r\\n"<>|]{0,200}?\\.[A-Za-z0-9]{2,5}\\b(?![.\\\\/])`;

// Where a Mac keeps something of the owner's: home folders, other disks,
// the per-user temporary folders, and links to files and shared folders.
// People type these in any case ("/users/ann"), so the match ignores it.
const MAC_START = [
  '(?:file|smb|afp|nfs|cifs|ftp|sftp|vnc)://',
  '~/',
  '/(?:private/)?(?:Users|Volumes|var/folders|var/tmp|tmp)/',
].join('|');
// A file name at the end of a Mac path. Unlike the Windows rules above, a dot
// followed by a blank ends a sentence, not a name, and an "@" starts an e-mail
// address, so neither carries the path on over the owner's next words.
const MAC_FILE_END = `(?:[^\\r\\n"<>|@.]|\\.(?=\\S)){0,200}?\\.[A-Za-z0-9]{2,5}\\b(?!\\.\\S|[\\\\/@])`;
// Folder and disk names often hold blanks ("/Users/Ann Smith/", "/Volumes/Backup
// Disk/"): words count as one folder when a "/" follows them directly.
const MAC_FOLDER = `[^/\\s"'<>|]+(?: [^/\\s"'<>|]+){0,3}/`;

export const redactionRules: [RegExp, string][] = [
  [new RegExp(`[a-z]:\\\\Users\\\\${FILE_END}`, 'gi'), '[folder]'],
  [new RegExp(`[a-z]:\\\\Users\\\\${RUN}`, 'gi'), '[folder]'],
  [new RegExp(`%(?:USERPROFILE|APPDATA|LOCALAPPDATA|HOMEPATH)%${RUN}`, 'gi'), '[folder]'],
  [new RegExp(`\\\\\\\\[^\\s\\\\]+\\\\${RUN}`, 'g'), '[folder]'],
  [new RegExp(`\\b[A-Za-z]:\\\\${FILE_END}`, 'g'), '[folder]'],
  [new RegExp(`\\b[A-Za-z]:\\\\${RUN}`, 'g'), '[folder]'],
  [/(?:\\[^\s\\"<>|]+){2,}/g, '[folder]'],
  [new RegExp(`(?:${MAC_START})${MAC_FILE_END}`, 'gi'), '[folder]'],
  [new RegExp(`(?:${MAC_START})(?:${MAC_FOLDER})*${RUN}`, 'gi'), '[folder]'],
  // A Mac's name on the local network ("Anns-MacBook-Pro.local").
  [/(?<![\w.-])(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+local\b(?![-\w]|\.\w)/gi, '[address]'],
  [/[A-Za-z0-9_.+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+/g, '[email]'],
  [/\b[0-9A-Fa-f]{2}(?:[:-][0-9A-Fa-f]{2}){5}\b/g, '[device id]'],
  [/\b\d{1,3}(?:\.\d{1,3}){3}\b/g, '[address]'],
  [/\b[0-9A-Fa-f]{1,4}(?::[0-9A-Fa-f]{1,4}){3,7}\b/g, '[address]'],
  [/\b(?:\d[ -]?){11,18}\d\b/g, '[number]'],
  [/\+?\d[\d ()-]{8,}\d/g, '[number]'],
];

/** Names this computer knows that must not leave it. */
export interface PrivateNames {
  /** The computer's own name and the family computers' names. */
  names?: readonly string[];
  /** The name of the owner's home folder. */
  home?: string | null;
}

// Words that make up the names Apple and people give computers without
// naming anyone: a computer called "Mac" or "MacBook Pro" names nobody, and
// wiping those words would wipe the question.
const PLAIN_WORDS = new Set(
  [
    'mac', 'macs', 'imac', 'macbook', 'macintosh', 'pro', 'air', 'mini', 'studio', 'max', 'ultra', 'book', 'ipad', 'iphone',
    'computer', 'computers', 'laptop', 'desktop', 'notebook', 'pc', 'hd', 'ssd', 'disk', 'drive',
    'my', 'the', 'a', 'our', 'new', 'old', 'home', 'office', 'work', 'family', 'kitchen', 'main', 'second', 'other',
    'apple', 'user', 'admin', 'guest', 'owner', 'name', 'folder', 'email', 'address', 'number', 'device', 'id',
  ],
);
const LETTERS = /[\p{L}\p{N}]/gu;
const WORDS = /[\p{L}\p{N}]+/gu;
const APOSTROPHES = /['’‘ʼ`]/;

/** Whether a name is specific enough to replace wherever it stands. */
export function isPrivateName(name: string): boolean {
  if ((name.match(LETTERS) ?? []).length < 3) return false;
  const words = (name.toLowerCase().match(WORDS) ?? []).filter((w) => w !== 's');
  return words.some((w) => !PLAIN_WORDS.has(w) && !/^\d+$/.test(w));
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The name as people type it: any case, any run of blanks between its words,
// a straight, curly or missing apostrophe ("Ann's", "Ann’s", "Anns").
function namePattern(name: string): string {
  return Array.from(name.trim())
    .map((ch) => (/\s/.test(ch) ? '\\s+' : APOSTROPHES.test(ch) ? "['’‘ʼ`]?" : escape(ch)))
    .join('')
    .replace(/(?:\\s\+)+/g, '\\s+');
}

/** Each distinct private name once, longest first, so a longer name is never cut by a shorter one. */
function usableNames(names: readonly string[]): string[] {
  const seen = new Map<string, string>();
  for (const n of names) {
    if (typeof n !== 'string') continue;
    const t = n.trim().replace(/\s+/g, ' ');
    if (isPrivateName(t) && !seen.has(t.toLowerCase())) seen.set(t.toLowerCase(), t);
  }
  return [...seen.values()].sort((a, b) => b.length - a.length);
}

function replaceHome(text: string, home: string): string {
  const name = home.trim();
  if ((name.match(LETTERS) ?? []).length < 3 || /[/\\]/.test(name)) return text;
  // Only where it stands as a folder: after a "/" or "\" and up to the next
  // one, the end of a word or the text. A blank in the folder's name would
  // otherwise stop the path rules half-way and leave the surname behind.
  const re = new RegExp(`(?<=[/\\\\])${namePattern(name)}(?![\\p{L}\\p{N}])`, 'giu');
  return text.replace(re, '[name]');
}

export function redact(text: string, priv: PrivateNames = {}): string {
  let out = priv.home ? replaceHome(text, priv.home) : text;
  for (const [re, to] of redactionRules) out = out.replace(re, to);
  for (const name of usableNames(priv.names ?? [])) {
    // Whole names only, and never inside a placeholder already written.
    const re = new RegExp(`(?<![\\p{L}\\p{N}\\[])${namePattern(name)}(?![\\p{L}\\p{N}\\]])`, 'giu');
    out = out.replace(re, '[name]');
  }
  return out;
}
