import { useImperativeHandle, useRef, useState, type ClipboardEvent, type FormEvent, type KeyboardEvent, type Ref } from 'react';
import { flushSync } from 'react-dom';
import { useT } from '../i18n/useT';
import { ASK_MAX } from '../store/drafts';
import { Icon } from './icons';
import { IconButton, useHeldFocus } from './widgets';

export { ASK_MAX };
export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif', 'image/bmp'];

export interface VoiceControl {
  listening: boolean;
  /** Input level from 0 to 1; the button's outline follows it. */
  level: number;
  toggle: () => void;
  stop: () => void;
}

export interface AskFormHandle {
  /** Puts focus in the question field, also while it is switched off. */
  focus: () => void;
}

export function AskForm({
  ref,
  onSend,
  images = true,
  voice,
  disabled = false,
  placeholder,
  text: shownText,
  onText,
}: {
  ref?: Ref<AskFormHandle>;
  onSend: (text: string, image: File | null) => void;
  images?: boolean;
  voice?: VoiceControl;
  disabled?: boolean;
  placeholder?: string;
  /** Given together, the text lives with the caller (e.g. to add spoken words). */
  text?: string;
  onText?: (text: string) => void;
}) {
  const t = useT();
  const [ownText, setOwnText] = useState('');
  const text = shownText ?? ownText;
  const setText = onText ?? setOwnText;
  const [image, setImage] = useState<File | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  // Sending with Enter switches the form off while the answer is awaited;
  // the field keeps focus meanwhile and takes no input, like the buttons.
  const [taking, setTaking] = useState(false);
  const { onClick: _press, ...field } = useHeldFocus<HTMLInputElement>({ disabled: disabled && !taking });
  void _press;
  const input = useRef<HTMLInputElement>(null);
  // Sent to the field while the form is off (another conversation's answer
  // is awaited), focus lands there all the same and is held, as after Enter:
  // a field switched off for real would drop it to the top of the page.
  useImperativeHandle(ref, () => ({
    focus: () => {
      // A field that is not switched off takes focus as it is (also from an effect, where nothing can be flushed).
      if (input.current && !input.current.disabled) {
        input.current.focus();
        return;
      }
      flushSync(() => setTaking(true));
      input.current?.focus();
      setTaking(false);
    },
  }));

  const send = (e?: FormEvent) => {
    e?.preventDefault();
    const trimmed = text.trim();
    if (disabled || (!trimmed && !image)) return;
    onSend(trimmed || t('assistant.image.default'), image);
    setText('');
    setImage(null);
  };

  const onPaste = (e: ClipboardEvent<HTMLInputElement>) => {
    if (!images || disabled) return;
    const file = Array.from(e.clipboardData?.files ?? []).find((f) => IMAGE_TYPES.includes(f.type));
    if (file) {
      e.preventDefault();
      setImage(file);
    }
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Escape' && voice?.listening) {
      e.preventDefault();
      e.stopPropagation();
      voice.stop();
    }
  };

  const level = Math.min(1, Math.max(0, voice?.level ?? 0));
  return (
    <form className="ask-form" onSubmit={send}>
      {image && (
        <div className="ask-attachment">
          <Icon name="image" />
          <span>{image.name}</span>
          <IconButton icon="close" label={t('assistant.image.remove')} onClick={() => setImage(null)} />
          <p className="hint">{t('assistant.image.privacy')}</p>
        </div>
      )}
      <div className="ask-row">
        {images && (
          <>
            <IconButton icon="image" label={t('assistant.image.attach')} onClick={() => picker.current?.click()} disabled={disabled} />
            <input
              ref={picker}
              type="file"
              hidden
              accept={IMAGE_TYPES.join(',')}
              data-testid="ask-file"
              onChange={(e) => {
                const file = e.target.files?.[0];
                if (file && IMAGE_TYPES.includes(file.type)) setImage(file);
                e.target.value = '';
              }}
            />
          </>
        )}
        <input
          ref={input}
          className="ask-input"
          aria-label={t('assistant.input_label')}
          placeholder={placeholder ?? t('assistant.placeholder')}
          maxLength={ASK_MAX}
          value={text}
          onChange={(e) => {
            if (!disabled) setText(e.target.value.slice(0, ASK_MAX));
          }}
          onPaste={onPaste}
          onKeyDown={onKey}
          readOnly={disabled}
          {...field}
        />
        {voice && (
          <IconButton
            icon="mic"
            className={voice.listening ? 'listening' : undefined}
            label={t(voice.listening ? 'assistant.voice.stop' : 'assistant.voice.mic')}
            style={{ ['--level' as string]: String(level) }}
            aria-pressed={voice.listening}
            onClick={voice.toggle}
            disabled={disabled}
          />
        )}
        <IconButton icon="send" primary label={t('assistant.send')} type="submit" disabled={disabled || (!text.trim() && !image)} />
      </div>
    </form>
  );
}
