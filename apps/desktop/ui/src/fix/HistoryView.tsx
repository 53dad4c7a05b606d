// Everything Kolvex changed, newest first, with the undo of what can still
// be undone.

import { useCallback, useEffect, useRef, useState } from 'react';
import { recheckAreas } from '../checks/run';
import { currentLanguage, historyTitle, i18n } from '../i18n';
import { useT } from '../i18n/useT';
import { formatWithClock } from '../i18n/clock';
import { playSound } from '../sound';
import { announce, announceUnlessFocused } from '../ui/question';
import { Button, Card, ChangeRow, Chip, changeRowOf } from '../ui/widgets';
import { loadHistory, undoFix, type HistoryEntry } from './api';
import { historyLook, recipeOfTitle } from './rules';
import { fixSlots } from './slots';

export function entryTime(createdAt: number, lang: string): string {
  try {
    const at = createdAt * 1000;
    if (!Number.isFinite(new Date(at).getTime())) return '';
    return formatWithClock(at, lang, { year: 'numeric', month: 'short', day: 'numeric' });
  } catch {
    // A time outside what dates can hold still leaves the row readable.
    return '';
  }
}

function HistoryRow({ e, failed, running, busy, onUndo }: { e: HistoryEntry; failed: boolean; running: boolean; busy: boolean; onUndo: (row: Element | null) => void }) {
  const t = useT();
  const title = historyTitle(e.title_key, e.freed_bytes);
  const when = entryTime(e.created_at, currentLanguage());
  const look = historyLook(e, failed, (k) => i18n.exists(k));
  if (look.kind === 'undone') return <ChangeRow tone="undone" title={title} body={when} chip={<Chip>{t('history.undone')}</Chip>} />;
  if (look.kind === 'failed') {
    return <ChangeRow tone="failed" title={title} body={`${when} · ${t('done.nothing_changed')}`} chip={<Chip tone="bad">{t('history.failed')}</Chip>} />;
  }
  return (
    <ChangeRow
      tone="ok"
      title={title}
      body={when}
      note={look.note === null ? undefined : t(look.note)}
      action={
        look.undo ? (
          <Button variant="secondary" busy={running} disabled={busy} onClick={(ev) => onUndo(changeRowOf(ev.currentTarget))}>
            {t(running ? 'done.undoing' : 'done.undo')}
          </Button>
        ) : undefined
      }
    />
  );
}

export function HistoryView() {
  const t = useT();
  const [entries, setEntries] = useState<HistoryEntry[] | null>(null);
  const [error, setError] = useState(false);
  const [running, setRunning] = useState<number | null>(null);
  const [failed, setFailed] = useState<ReadonlySet<number>>(new Set());
  // Only the newest load may fill the list: an older answer arriving late
  // would show a state from before an undo.
  const loads = useRef(0);
  const live = useRef(true);
  // Undos run one at a time, also when a second click comes before the
  // buttons are drawn disabled.
  const undoing = useRef(false);

  const load = useCallback(async () => {
    const n = ++loads.current;
    try {
      const list = await loadHistory();
      if (!live.current || n !== loads.current) return;
      setEntries(list);
      setError(false);
    } catch {
      if (!live.current || n !== loads.current) return;
      setError(true);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
    };
  }, [load]);

  const undo = async (e: HistoryEntry, row: Element | null) => {
    if (undoing.current) return;
    undoing.current = true;
    setRunning(e.id);
    let ok = false;
    try {
      await undoFix(e.id);
      ok = true;
    } catch {
      // The row says so; the list is read again either way.
    }
    if (!live.current) {
      undoing.current = false;
      return;
    }
    playSound(ok ? 'undo' : 'error');
    setFailed((f) => {
      const next = new Set(f);
      if (ok) next.delete(e.id);
      else next.add(e.id);
      return next;
    });
    const recipe = ok ? recipeOfTitle(e.title_key) : null;
    if (recipe) void recheckAreas([recipe]);
    await load();
    undoing.current = false;
    if (!live.current) return;
    setRunning(null);
    // The row's new state is seen at a glance; a screen reader is told,
    // unless focus is on the row, which then says it itself. A failed undo
    // leaves focus on its button, which does not say what went wrong.
    if (ok) announceUnlessFocused(t('history.undone_named', { what: historyTitle(e.title_key, e.freed_bytes) }), () => row);
    else announce(t('done.undo_error'));
  };

  const Month = fixSlots.month;
  const Trend = fixSlots.trend;
  return (
    <div className="history">
      <h1>{t('history.title')}</h1>
      {error ? (
        <p className="error" role="alert">
          {t('history.error')}
        </p>
      ) : (
        entries !== null && (
          <>
            {entries.length > 0 && Month && <Month entries={entries} />}
            {Trend && <Trend />}
            {entries.length === 0 ? (
              <p className="hint">{t('history.empty')}</p>
            ) : (
              <Card>
                {entries.map((e) => (
                  <HistoryRow key={e.id} e={e} failed={failed.has(e.id)} running={running === e.id} busy={running !== null} onUndo={(row) => void undo(e, row)} />
                ))}
              </Card>
            )}
          </>
        )
      )}
    </div>
  );
}
