// The two cards above the history list: what the last month brought, and how
// the free disk space moves.

import { useEffect, useState } from 'react';
import { bootTimes, type HistoryEntry } from '../bridge/commands';
import { setFixSlots } from '../fix/slots';
import { currentLanguage, formatSize } from '../i18n';
import { useT } from '../i18n/useT';
import { prefsStore } from '../store/prefs';
import { bootTimeChange, diskTrend, trendsStore, type Boot, type DiskTrend } from '../trends';
import { Card } from '../ui/widgets';

const MONTH_S = 2_592_000;
const STEADY_BYTES = 500_000_000;
const YEAR_MS = 31_536_000_000;

/** The boot list, or null when it cannot be had. */
export async function loadBootTimes(): Promise<Boot[] | null> {
  try {
    const b = await bootTimes();
    return Array.isArray(b) ? b : null;
  } catch {
    return null;
  }
}

export function monthFacts(entries: readonly HistoryEntry[], nowSecs: number) {
  const recent = entries.filter((e) => nowSecs - e.created_at <= MONTH_S && e.status !== 'failed' && e.status !== 'applying');
  const freed = recent.filter((e) => e.status === 'applied').reduce((sum, e) => sum + (e.freed_bytes ?? 0), 0);
  return { count: recent.length, freed };
}

export function MonthSummary({ entries }: { entries: HistoryEntry[] }) {
  const t = useT();
  const autopilot = prefsStore((s) => s.autopilot);
  const [boots, setBoots] = useState<Boot[] | null>(null);
  useEffect(() => {
    let live = true;
    void loadBootTimes().then((b) => live && setBoots(b));
    return () => {
      live = false;
    };
  }, []);
  const { count, freed } = monthFacts(entries, Date.now() / 1000);
  const boot = boots ? bootTimeChange(boots) : null;
  let line = count === 0 ? t('history.month.none') : t('history.month.fixes', { count });
  if (count > 0 && freed > 0) line += ` ${t('history.month.freed', { size: formatSize(freed, currentLanguage()) })}`;
  return (
    <Card className="month-summary" title={t('history.month.title')}>
      <p>{line}</p>
      {boot && <p>{t('history.month.boot', { before: boot.before, now: boot.now })}</p>}
      <p className="hint">{t(autopilot ? 'history.month.autopilot_on' : 'history.month.autopilot_off')}</p>
    </Card>
  );
}

export function trendDirection(perWeek: number): 'steady' | 'falling' | 'rising' {
  if (Math.abs(perWeek) < STEADY_BYTES) return 'steady';
  return perWeek < 0 ? 'falling' : 'rising';
}

export function trendLines(trend: DiskTrend | null, shownAt: number, lang: string, t: (k: string, v?: Record<string, unknown>) => string): string[] {
  if (!trend || trend.perWeek === null) return [t('trends.learning')];
  const lines = [
    t(`trends.space.${trendDirection(trend.perWeek)}`, {
      free: formatSize(trend.free, lang),
      size: formatSize(Math.abs(trend.perWeek), lang),
    }),
  ];
  // A date already past would name a day the disk plainly did not fill up.
  if (trend.fullAt !== null && trend.fullAt >= shownAt && trend.fullAt - shownAt < YEAR_MS) {
    const date = new Intl.DateTimeFormat(lang, { day: 'numeric', month: 'long' }).format(new Date(trend.fullAt));
    lines.push(t('trends.space.full_at', { date }));
  }
  return lines;
}

export function DiskTrendCard() {
  const t = useT();
  const samples = trendsStore((s) => s.samples);
  const [shownAt] = useState(() => Date.now());
  const lines = trendLines(diskTrend(samples, shownAt), shownAt, currentLanguage(), t);
  return (
    <Card className="disk-trend" title={t('trends.title')}>
      {lines.map((l) => (
        <p key={l}>{l}</p>
      ))}
      <p className="hint">{t('trends.local')}</p>
    </Card>
  );
}

setFixSlots({ month: MonthSummary, trend: DiskTrendCard });
