import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { HistoryEntry } from '../bridge/commands';
import { t } from '../i18n';
import { installShell } from '../test/fakeBridge';
import { MonthSummary, monthFacts, trendLines } from './TrendCards';

const NOW_S = 1_800_000_000;
const entry = (ago: number, status: HistoryEntry['status'], freed: number | null = null): HistoryEntry => ({
  id: ago,
  created_at: NOW_S - ago,
  title_key: 'recipe.free_disk_space.history',
  status,
  can_undo: false,
  reversible: false,
  freed_bytes: freed,
});

describe('month summary', () => {
  it('counts the last 30 days without failed or unfinished fixes and sums what applied ones freed', () => {
    const entries = [
      entry(10, 'applied', 2_000),
      entry(20, 'undone', 5_000),
      entry(30, 'failed', 7_000),
      entry(40, 'applying'),
      entry(2_592_001, 'applied', 9_000),
    ];
    expect(monthFacts(entries, NOW_S)).toEqual({ count: 2, freed: 2_000 });
  });

  it('shows the start-up change from the boot times and the autopilot hint', async () => {
    const day = 86_400;
    installShell().answer(
      'boot_times',
      [40, 41, 39, 60, 58, 57].map((secs, i) => ({ at: NOW_S + i * 4 * day, secs })),
    );
    render(<MonthSummary entries={[]} />);
    expect(await screen.findByText(t('history.month.boot', { before: 40, now: 58 }))).toBeTruthy();
    expect(screen.getByText(t('history.month.none'))).toBeTruthy();
    expect(screen.getByText(t('history.month.autopilot_off'))).toBeTruthy();
  });
});

describe('disk trend card', () => {
  const NOW = 1_800_000_000_000;
  const trend = (perWeek: number | null, fullIn: number | null = null) => ({ free: 50e9, total: 500e9, perWeek, fullAt: fullIn === null ? null : NOW + fullIn });

  it.each([
    ['no trend', null, 'trends.learning'],
    ['no slope yet', trend(null), 'trends.learning'],
    ['a small change', trend(-499_000_000), 'trends.space.steady'],
    ['a loss', trend(-2e9), 'trends.space.falling'],
    ['a gain', trend(2e9), 'trends.space.rising'],
  ])('%s reads %s', (_, tr, key) => expect(trendLines(tr, NOW, 'en', (k) => k)[0]).toBe(key));

  it('names the day the disk fills only when it lies within the coming year', () => {
    expect(trendLines(trend(-2e9, 364 * 86_400_000), NOW, 'en', (k) => k)).toEqual(['trends.space.falling', 'trends.space.full_at']);
    expect(trendLines(trend(-2e9, 365 * 86_400_000), NOW, 'en', (k) => k)).toEqual(['trends.space.falling']);
    expect(trendLines(trend(-2e9, -86_400_000), NOW, 'en', (k) => k)).toEqual(['trends.space.falling']);
  });

  it('writes the day with the long month name of the interface language', () => {
    const full = Date.UTC(2027, 2, 5, 12);
    const lines = trendLines({ free: 50e9, total: 500e9, perWeek: -2e9, fullAt: full }, full - 10 * 86_400_000, 'de', (k, v) => `${k} ${v?.date ?? ''}`);
    expect(lines[1]).toBe('trends.space.full_at 5. März');
  });
});
