// Language features and web APIs that arrived after Chrome 102, the engine
// inside Debian's Qt WebEngine. The build lowers syntax for that target, but
// it cannot lower library calls or style-sheet functions: those are caught
// here in the built files. A use that is guarded by a fallback can be allowed
// by name in ALLOWED.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

const JS = [
  ['Array.prototype.toSorted (Chrome 110)', /\.toSorted\(/],
  ['Array.prototype.toReversed (Chrome 110)', /\.toReversed\(/],
  ['Array.prototype.toSpliced (Chrome 110)', /\.toSpliced\(/],
  ['Object.groupBy / Map.groupBy (Chrome 117)', /\b(Object|Map)\.groupBy\b/],
  ['Promise.withResolvers (Chrome 119)', /\bPromise\.withResolvers\b/],
  ['Array.fromAsync (Chrome 121)', /\bArray\.fromAsync\b/],
  ['String.prototype.isWellFormed (Chrome 111)', /\.(isWellFormed|toWellFormed)\(/],
  ['AbortSignal.any (Chrome 116)', /\bAbortSignal\.any\b/],
  ['Intl.DurationFormat (Chrome 129)', /\bIntl\.DurationFormat\b/],
  ['ArrayBuffer transfer (Chrome 114)', /\.transferToFixedLength\(/],
];
const CSS = [
  ['color-mix() (Chrome 111)', /color-mix\(/],
  [':has() (Chrome 105)', /:has\(/],
  ['container queries (Chrome 105)', /@container\b|\bcontainer-type\s*:/],
  ['viewport units dvh/svh/lvh (Chrome 108)', /\d(dvh|svh|lvh|dvw|svw|lvw)\b/],
];
const ALLOWED = new Set([]);

function files(dir) {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    return statSync(p).isDirectory() ? files(p) : [p];
  });
}

/** The features newer than the target found in a built folder, as "file: feature". */
export function newerFeatures(dir) {
  const found = [];
  for (const f of files(dir)) {
    const rules = f.endsWith('.js') ? JS : f.endsWith('.css') ? CSS : [];
    if (rules.length === 0) continue;
    const text = readFileSync(f, 'utf8');
    for (const [name, re] of rules) if (!ALLOWED.has(name) && re.test(text)) found.push(`${f.slice(dir.length + 1)}: ${name}`);
  }
  return found;
}
