// The native check engine's recorded reports, rendered with the English texts:
// every key it sends must exist, and every placeholder of those texts must be
// filled from the finding's own arguments.

import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { createI18n, t } from './index';

const FIXTURES = join(__dirname, '../../../../../libs/core/test/fixtures');

interface Finding {
  id: string;
  title_key: string;
  body_key: string;
  args: Record<string, unknown>;
}

function recorded(): [string, Finding][] {
  let names: string[];
  try {
    names = readdirSync(FIXTURES).filter((n) => /^(scan|topic)_.*\.json$/.test(n));
  } catch {
    return [];
  }
  return names.flatMap((n) => {
    const report = JSON.parse(readFileSync(join(FIXTURES, n), 'utf8')) as { findings?: Finding[] };
    return (report.findings ?? []).map((f) => [`${n} ${f.id}`, f] as [string, Finding]);
  });
}

const cases = recorded();

describe.each([
  ['elsewhere', false],
  ['on a Mac', true],
])('recorded native findings %s', (_, mac) => {
  const i18n = createI18n({ mac, language: 'en' });
  if (cases.length === 0) it.skip('no recorded reports found', () => {});
  else it.each(cases)('%s renders completely', (_name, f) => {
    const values = { ...f.args, count: typeof f.args.count === 'number' ? f.args.count : 1 };
    for (const key of [f.title_key, f.body_key, `finding.${f.id}.action`, `finding.${f.id}.if_nothing`]) {
      const text = t(key, values, i18n);
      expect([key, text]).not.toEqual([key, key]);
      expect([key, text.includes('{{')]).toEqual([key, false]);
    }
  });
});
