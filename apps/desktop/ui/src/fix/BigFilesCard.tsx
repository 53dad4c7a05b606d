// The owner's biggest files, to move the ones no longer needed to the bin.

import { useState } from 'react';
import { formatSize, i18n } from '../i18n';
import { useT } from '../i18n/useT';
import { Button, Card } from '../ui/widgets';
import { loadBigFiles, type BigFile } from './api';
import { FoundList } from './FoundList';
import { useMove } from './move';
import { ageText, toggled } from './rules';
import './fix.css';

export interface CardProps {
  compact: boolean;
  onOpen: () => void;
}

const size = (bytes: number) => formatSize(bytes, i18n.language);

// The compact card and the card opened alone are two mounts; the list found
// by one is what the other shows, for as long as the duplicate list is kept.
// Moving files makes it stale at once.
const KEEP_MS = 1_800_000;
let found: { at: number; files: BigFile[] } | null = null;
export function forgetBigFiles() {
  found = null;
}
function foundFiles(now = Date.now()): BigFile[] | null {
  return found && now - found.at < KEEP_MS ? found.files : null;
}

function FileRow({ f, chosen, disabled, onChange }: { f: BigFile; chosen: boolean; disabled: boolean; onChange: (on: boolean) => void }) {
  const t = useT();
  const age = ageText(f.days_old);
  const where = f.installer ? t('topic.disk.big.installer') : t(`topic.disk.big.folder.${f.folder}`);
  return (
    <li>
      <label>
        <input type="checkbox" checked={chosen} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
        <span className="file-text">
          <span className="file-name">{f.name}</span>
          <span className="hint">{t('topic.disk.big.where', { where, age: t(age.key, { count: age.count }) })}</span>
        </span>
        <span className="hint file-size">{size(f.bytes)}</span>
      </label>
    </li>
  );
}

export function BigFilesCard({ compact, onOpen }: CardProps) {
  const t = useT();
  const [files, setFiles] = useState<BigFile[] | null>(foundFiles);
  const [loading, setLoading] = useState(false);
  const [loadFailed, setLoadFailed] = useState(false);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const move = useMove();

  const load = async () => {
    setLoading(true);
    setLoadFailed(false);
    try {
      const list = await loadBigFiles();
      found = { at: Date.now(), files: list };
      setFiles(list);
      setChosen(new Set());
      if (list.length > 0) onOpen();
    } catch {
      setLoadFailed(true);
    } finally {
      setLoading(false);
    }
  };

  const picked = (files ?? []).filter((f) => chosen.has(f.id));
  const bytes = picked.reduce((s, f) => s + f.bytes, 0);
  const send = () =>
    void move.send({ finding_id: 'big_files', recipe_id: 'recycle_files', params: { items: picked.map((f) => f.id) } }, forgetBigFiles);
  const failed = (loadFailed || move.failed) && (
    <p className="error" role="alert">
      {t('topic.disk.big.failed')}
    </p>
  );

  let body;
  if (files === null) {
    body = (
      <>
        {!compact && <p>{t('topic.disk.big.intro')}</p>}
        <Button variant="secondary" busy={loading} disabled={loading} onClick={() => void load()}>
          {t(loading ? 'topic.disk.big.looking' : 'topic.disk.big.show')}
        </Button>
      </>
    );
  } else {
    body = (
      <FoundList
        found={files.length}
        compact={compact}
        onOpen={onOpen}
        listClass="big-files"
        count={picked.length}
        busy={move.busy}
        onSend={send}
        texts={{
          none: t('topic.disk.big.none'),
          pick: t('topic.disk.big.pick'),
          question: t('topic.disk.big.confirm'),
          label: picked.length === 0 ? t('topic.disk.big.move_none') : t('topic.disk.big.move', { count: picked.length, size: size(bytes) }),
        }}
      >
        {files.map((f) => (
          <FileRow
            key={f.id}
            f={f}
            chosen={chosen.has(f.id)}
            disabled={move.busy}
            onChange={(on) => setChosen((c) => toggled(c, f.id, on))}
          />
        ))}
      </FoundList>
    );
  }
  return (
    <Card className="big-files-card" title={compact ? t('topic.disk.big.title') : undefined}>
      {body}
      {failed}
    </Card>
  );
}
