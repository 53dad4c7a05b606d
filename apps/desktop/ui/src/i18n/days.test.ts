// Ages counted in days, as every screen that shows one reads them in every
// language: no "0 days", no "1 day ago", and counted days from two on.
import { describe, expect, it } from 'vitest';
import { ageText } from '../fix/rules';
import { updateStatus, type RepairStatus } from '../repair/model';
import { installedWhen } from '../topic/AdwareSection';
import { allCatalogues } from '../test/catalogues';
import { CATALOGUE_CODES } from './catalogues';
import { dayWord } from './days';
import { buildResources, createI18n, t } from './index';

it.each([
  [-2, 'today'],
  [0, 'today'],
  [0.5, 'today'],
  [1, 'yesterday'],
  [2, null],
  [400, null],
  [Number.NaN, null],
])('%s days back is %s', (days, word) => {
  expect(dayWord(days)).toBe(word);
});

const { base, macs } = await allCatalogues();

const status = (update_days: number): RepairStatus => ({
  available: [], print_jobs: null, print_error: false, spooler_stopped: false, printer_online: null, muted: null, volume: null,
  audio_stopped: false, sound_outputs: 0, sound_devices: [], update_days,
});

// Each screen's text for a count of days, in one language.
const readers: [string, (days: number, tr: (key: string, values?: Record<string, unknown>) => string) => string][] = [
  ['a big file', (days, tr) => {
    const age = ageText(days);
    return tr(age.key, { count: age.count });
  }],
  ['a recent app', (days, tr) => installedWhen(days, tr)],
  ['the last update', (days, tr) => {
    const [key, args] = updateStatus(status(days));
    return tr(key, args);
  }],
];

describe.each([false, true])('on a Mac=%s', (mac) => {
  const resources = buildResources(mac, base, macs);
  it.each(CATALOGUE_CODES)('%s says today and yesterday in words and counts from two days', (code) => {
    const inst = createI18n({ mac, language: code, resources });
    const tr = (key: string, values?: Record<string, unknown>) => t(key, values, inst);
    for (const [what, read] of readers) {
      const today = read(0, tr);
      const yesterday = read(1, tr);
      expect([what, /\d/.test(today), /\d/.test(yesterday), today === yesterday]).toEqual([what, false, false, false]);
      // A file from a clock set ahead reads as today, not as a negative age.
      expect([what, read(-3, tr)]).toEqual([what, today]);
      expect([what, /(^|\D)2(\D|$)/.test(read(2, tr))]).toEqual([what, true]);
    }
  });
});
