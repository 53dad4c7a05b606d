// Every text key the interface's code names literally must be in the key
// list; a typo would otherwise show the bare key to the owner.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { BASE_KEYS } from './keys';

const SRC = join(__dirname, '..');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(ts|tsx)$/.test(n) && !/\.test\.tsx?$/.test(n) ? [p] : [];
  });
}

it('names only keys of the key list', () => {
  const known = new Set(BASE_KEYS.map((k) => k.key));
  const unknown: string[] = [];
  for (const file of sources(SRC)) {
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/\bt\(\s*'([a-z_]+(?:\.[a-z0-9_]+)+)'/g)) {
      if (!known.has(m[1])) unknown.push(`${file.slice(SRC.length + 1)}: ${m[1]}`);
    }
  }
  expect(unknown).toEqual([]);
});
