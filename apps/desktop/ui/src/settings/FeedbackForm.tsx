import { useRef, useState, type ClipboardEvent } from 'react';
import { ensureInstallKey } from '../api/client';
import { prepareImage, type PreparedImage } from '../assistant/image';
import { currentLanguage } from '../i18n';
import { useT } from '../i18n/useT';
import { Button, Card, IconButton } from '../ui/widgets';
import { Icon } from '../ui/icons';
import { announce } from '../ui/question';
import { clearDraft, useDraft } from '../store/drafts';
import { FEEDBACK_MAX_CHARS, FEEDBACK_MAX_IMAGES, sendFeedback, type FeedbackResult } from './feedback';

const PICTURE_TYPES = 'image/png,image/jpeg,image/webp,image/gif,image/bmp';

/**
 * Where the character count is read out: on reaching 90 % and 95 % of the
 * limit, and the limit. A count read at every keystroke would talk over
 * what the owner types.
 */
export const COUNT_SAID_AT = [0.9, 0.95, 1].map((f) => Math.round(FEEDBACK_MAX_CHARS * f));

/** The count reached that is said on going from `before` characters to `after`, if any. */
export function countToSay(before: number, after: number): number | null {
  return COUNT_SAID_AT.some((n) => before < n && after >= n) ? after : null;
}

/** Prepares the files that still fit, skipping copies of attached pictures; whether any failed. */
export async function addPictures(
  have: readonly PreparedImage[],
  files: readonly File[],
  prepare: (f: File) => Promise<PreparedImage | null> = prepareImage,
): Promise<{ pictures: PreparedImage[]; failed: boolean }> {
  const pictures = [...have];
  let failed = false;
  for (const file of files.slice(0, Math.max(0, FEEDBACK_MAX_IMAGES - have.length))) {
    const p = await prepare(file);
    if (!p) failed = true;
    else if (!pictures.some((x) => x.data === p.data) && pictures.length < FEEDBACK_MAX_IMAGES) pictures.push(p);
  }
  return { pictures, failed };
}

/** The note being written, kept with the other boxes' texts until it is sent. */
export const FEEDBACK_DRAFT = 'settings.feedback';

export function FeedbackForm() {
  const t = useT();
  const [kept, setText] = useDraft(FEEDBACK_DRAFT);
  const text = cutChars(kept);
  const [pictures, setPictures] = useState<PreparedImage[]>([]);
  const [badFile, setBadFile] = useState(false);
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<FeedbackResult | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  // Pictures are added one batch at a time, so a paste during a choice cannot overfill.
  const latest = useRef<PreparedImage[]>([]);
  latest.current = pictures;

  const attach = async (files: File[]) => {
    if (files.length === 0) return;
    const { pictures: next, failed } = await addPictures(latest.current, files);
    latest.current = next;
    setPictures(next);
    setBadFile(failed);
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = Array.from(e.clipboardData?.files ?? []).filter((f) => f.type.startsWith('image/'));
    if (files.length === 0) return;
    e.preventDefault();
    void attach(files);
  };

  const send = async () => {
    if (text.trim() === '' || sending) return;
    const sentDraft = kept;
    setSending(true);
    setResult(null);
    let r: FeedbackResult;
    try {
      await ensureInstallKey();
      r = await sendFeedback(text, currentLanguage(), pictures);
    } catch {
      r = 'error';
    }
    setSending(false);
    setResult(r);
    if (r === 'sent') {
      // What was typed while the note was on its way stays.
      clearDraft(FEEDBACK_DRAFT, sentDraft);
      setPictures([]);
      latest.current = [];
      setBadFile(false);
    }
  };

  const count = Array.from(text).length;
  return (
    <Card className="feedback" title={t('feedback.title')}>
      <label className="field">
        <span>{t('feedback.label')}</span>
        <textarea
          style={{ width: '100%', boxSizing: 'border-box' }}
          rows={3}
          value={text}
          onChange={(e) => {
            const next = cutChars(e.target.value);
            const said = countToSay(Array.from(text).length, Array.from(next).length);
            if (said !== null) announce(t('feedback.count', { n: said, max: FEEDBACK_MAX_CHARS }));
            setText(next);
          }}
          onPaste={onPaste}
        />
      </label>
      <div className="hint feedback-count">
        {t('feedback.count', { n: count, max: FEEDBACK_MAX_CHARS })}
      </div>
      <p className="hint">{pictures.length > 0 ? t('feedback.image_privacy') : t('feedback.hint')}</p>
      {pictures.length > 0 && (
        <ul className="feedback-pictures" style={{ display: 'flex', flexWrap: 'wrap', gap: '.5rem', listStyle: 'none', padding: 0 }}>
          {pictures.map((p, i) => (
            <li key={p.data.slice(-24) + i}>
              <img src={p.preview} alt={t('assistant.image.alt')} style={{ maxWidth: 96, maxHeight: 72, borderRadius: 6 }} />
              <IconButton
                icon="close"
                label={t('assistant.image.remove')}
                onClick={() => setPictures((list) => (latest.current = list.filter((_, j) => j !== i)))}
              />
            </li>
          ))}
        </ul>
      )}
      <input
        ref={chooser}
        type="file"
        hidden
        multiple
        accept={PICTURE_TYPES}
        data-testid="feedback-file"
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          e.target.value = '';
          void attach(files);
        }}
      />
      <div className="row">
        {pictures.length === 0 ? (
          <Button variant="secondary" onClick={() => chooser.current?.click()}>
            <Icon name="image" /> {t('feedback.attach')}
          </Button>
        ) : (
          pictures.length < FEEDBACK_MAX_IMAGES && (
            <IconButton
              icon="plus"
              label={t('feedback.attach_more', { n: pictures.length, max: FEEDBACK_MAX_IMAGES })}
              onClick={() => chooser.current?.click()}
            />
          )
        )}
        <Button onClick={() => void send()} disabled={text.trim() === '' || sending} busy={sending}>
          {sending ? t('feedback.sending') : t('feedback.send')}
        </Button>
      </div>
      {badFile && (
        <p className="hint tone-error" role="alert">
          {t('assistant.image.failed')}
        </p>
      )}
      {result && (
        <p className="hint" role="status">
          {t(`feedback.result.${result}`)}
        </p>
      )}
    </Card>
  );
}

const cutChars = (s: string) => {
  const chars = Array.from(s);
  return chars.length > FEEDBACK_MAX_CHARS ? chars.slice(0, FEEDBACK_MAX_CHARS).join('') : s;
};
