// Files that exist more than once: one copy of each stays, the owner chooses
// which, and the extra copies go to the bin.

import { useEffect, useRef, useState } from 'react';
import { formatSize, i18n } from '../i18n';
import { useT } from '../i18n/useT';
import { Button, Card } from '../ui/widgets';
import { cachedDuplicates, duplicatesProgress, forgetDuplicates, loadDuplicates, stopDuplicates, type DuplicateGroup } from './api';
import type { CardProps } from './BigFilesCard';
import { FoundList } from './FoundList';
import { useMove } from './move';
import './fix.css';
import { chosenExtraBytes, filesToMove, groupExtraBytes, searchPercent, stayingFile, toggled } from './rules';

const POLL_MS = 700;
const size = (bytes: number) => formatSize(bytes, i18n.language);
const sureOnes = (groups: readonly DuplicateGroup[]) => new Set(groups.filter((g) => g.sure).map((g) => g.id));

/** The search's percent every 700 ms while `on`; stops when the card is left. */
function useSearchPercent(on: boolean): number | null {
  const [percent, setPercent] = useState<number | null>(null);
  useEffect(() => {
    setPercent(null);
    if (!on) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // The next ask waits for the last answer, so a slow answer never piles asks up.
    const tick = async () => {
      try {
        const [done, total] = await duplicatesProgress();
        if (!stopped) setPercent(searchPercent(done, total));
      } catch {
        // The next tick asks again.
      }
      if (!stopped) timer = setTimeout(() => void tick(), POLL_MS);
    };
    timer = setTimeout(() => void tick(), POLL_MS);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [on]);
  return percent;
}

function GroupRow({
  g,
  chosen,
  pick,
  disabled,
  onChoose,
  onPick,
}: {
  g: DuplicateGroup;
  chosen: boolean;
  pick: string | undefined;
  disabled: boolean;
  onChoose: (on: boolean) => void;
  onPick: (fileId: string) => void;
}) {
  const t = useT();
  const stays = stayingFile(g, pick);
  const folder = (f: DuplicateGroup['files'][number]) => t(`topic.disk.big.folder.${f.folder}`);
  const copies = t('topic.disk.dup.copies', { count: g.files.length - 1, where: folder(stays) });
  return (
    <li>
      <label>
        <input type="checkbox" checked={chosen} disabled={disabled} onChange={(e) => onChoose(e.target.checked)} />
        <span className="file-text">
          <span className="file-name">{stays.name}</span>
          <span className="hint">{g.sure ? copies : `${copies} ${t('topic.disk.dup.unsure')}`}</span>
        </span>
        <span className="hint file-size">{size(groupExtraBytes(g))}</span>
      </label>
      {chosen && (
        <fieldset className="which">
          <legend>{t('topic.disk.dup.which')}</legend>
          {g.files.map((f, i) => (
            <label key={`${f.id}-${i}`}>
              <input type="radio" name={`stays-${g.id}`} checked={f === stays} disabled={disabled} onChange={() => onPick(f.id)} />
              <span>{f.name}</span> <span className="hint">{folder(f)}</span>
            </label>
          ))}
        </fieldset>
      )}
    </li>
  );
}

export function DuplicatesCard({ compact, onOpen }: CardProps) {
  const t = useT();
  const [groups, setGroups] = useState<DuplicateGroup[] | null>(() => cachedDuplicates());
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => sureOnes(groups ?? []));
  const [picks, setPicks] = useState<Record<string, string>>({});
  const [searching, setSearching] = useState(false);
  const [stopped, setStopped] = useState(false);
  const [findFailed, setFindFailed] = useState(false);
  const percent = useSearchPercent(searching);
  const move = useMove();
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const find = async () => {
    setSearching(true);
    setStopped(false);
    setFindFailed(false);
    try {
      const list = await loadDuplicates();
      if (!live.current) return;
      if (list === null) {
        setStopped(true);
        return;
      }
      setGroups(list);
      setChosen(sureOnes(list));
      setPicks({});
      if (list.length > 0) onOpen();
    } catch {
      if (live.current) setFindFailed(true);
    } finally {
      if (live.current) setSearching(false);
    }
  };

  const list = groups ?? [];
  const items = filesToMove(list, chosen, picks);
  const bytes = chosenExtraBytes(list, chosen);
  const send = () =>
    void move.send({ finding_id: 'duplicates', recipe_id: 'recycle_copies', params: { items } }, forgetDuplicates);
  const allChosen = list.every((g) => chosen.has(g.id));

  let body;
  if (searching) {
    body = (
      <>
        <p aria-live="polite">{percent === null ? t('topic.disk.dup.looking') : t('topic.disk.dup.reading', { percent })}</p>
        <Button variant="secondary" onClick={() => void stopDuplicates().catch(() => {})}>
          {t('topic.disk.dup.stop')}
        </Button>
      </>
    );
  } else if (groups === null) {
    body = (
      <>
        {stopped ? <p>{t('topic.disk.dup.stopped')}</p> : !compact && <p>{t('topic.disk.dup.intro')}</p>}
        <Button variant="secondary" onClick={() => void find()}>
          {t('topic.disk.dup.find')}
        </Button>
      </>
    );
  } else {
    body = (
      <FoundList
        found={groups.length}
        compact={compact}
        onOpen={onOpen}
        listClass="duplicates"
        count={items.length}
        busy={move.busy}
        onSend={send}
        texts={{
          none: t('topic.disk.dup.none'),
          pick: t('topic.disk.dup.pick'),
          question: t('topic.disk.dup.confirm'),
          label: items.length === 0 ? t('topic.disk.dup.move_none') : t('topic.disk.dup.move', { count: items.length, size: size(bytes) }),
        }}
        more={
          groups.length > 1 && (
            <Button variant="ghost" disabled={move.busy} onClick={() => setChosen(allChosen ? new Set() : new Set(groups.map((g) => g.id)))}>
              {t(allChosen ? 'topic.disk.dup.unpick_all' : 'topic.disk.dup.pick_all')}
            </Button>
          )
        }
      >
        {groups.map((g) => (
          <GroupRow
            key={g.id}
            g={g}
            chosen={chosen.has(g.id)}
            pick={picks[g.id]}
            disabled={move.busy}
            onChoose={(on) => setChosen((c) => toggled(c, g.id, on))}
            onPick={(fileId) => setPicks((p) => ({ ...p, [g.id]: fileId }))}
          />
        ))}
      </FoundList>
    );
  }
  return (
    <Card className="duplicates-card" title={compact ? t('topic.disk.dup.title') : undefined}>
      {body}
      {(findFailed || move.failed) && (
        <p className="error" role="alert">
          {t('topic.disk.dup.failed')}
        </p>
      )}
    </Card>
  );
}
