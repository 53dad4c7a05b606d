// The shared building blocks of every screen. Texts arrive as plain strings
// or React nodes and are always rendered as text, never as markup.

import { useEffect, useId, useLayoutEffect, useRef, useState, type ButtonHTMLAttributes, type FocusEvent, type KeyboardEvent, type MouseEvent, type ReactNode, type Ref, type RefObject } from 'react';
import { useT } from '../i18n/useT';
import { navStore } from '../store/nav';
import { prefersReducedMotion } from '../store/applyPrefs';
import { Icon } from './icons';
import { Question, useQuestion } from './question';

const cx = (...parts: (string | false | null | undefined)[]) => parts.filter(Boolean).join(' ');

export type Tone = 'ok' | 'warn' | 'bad' | 'info' | 'neutral' | 'error';

// ---- buttons ---------------------------------------------------------------

type ButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & {
  ref?: Ref<HTMLButtonElement>;
  variant?: 'primary' | 'secondary' | 'ghost';
  size?: 'md' | 'lg';
  busy?: boolean;
};

/**
 * A control switched off while it holds focus (most often by its own press,
 * for as long as the work it started runs) keeps focus: it is marked
 * aria-disabled and ignores presses until focus leaves it, and only then is
 * it disabled for real. A natively disabled control would drop focus to the
 * page body, and a keyboard or screen-reader user would start again from
 * the top of the page.
 */
export function useHeldFocus<E extends HTMLElement>({
  disabled,
  onClick,
  onFocus,
  onBlur,
}: {
  disabled?: boolean;
  onClick?: (e: MouseEvent<E>) => void;
  onFocus?: (e: FocusEvent<E>) => void;
  onBlur?: (e: FocusEvent<E>) => void;
}) {
  const [focused, setFocused] = useState(false);
  const held = disabled === true && focused;
  return {
    disabled: disabled === true && !held,
    'aria-disabled': held || undefined,
    onFocus: (e: FocusEvent<E>) => {
      setFocused(true);
      onFocus?.(e);
    },
    onBlur: (e: FocusEvent<E>) => {
      // Another window taking focus leaves the control the page's focused
      // element, to which focus comes back.
      setFocused(e.currentTarget === document.activeElement);
      onBlur?.(e);
    },
    onClick: (e: MouseEvent<E>) => {
      if (held) {
        // Also keeps a held submit button from sending its form.
        e.preventDefault();
        return;
      }
      onClick?.(e);
    },
  };
}

export function Button({ variant = 'primary', size = 'md', busy = false, className, children, type = 'button', disabled, onClick, onFocus, onBlur, ...rest }: ButtonProps) {
  const hold = useHeldFocus<HTMLButtonElement>({ disabled, onClick, onFocus, onBlur });
  return (
    <button type={type} className={cx('btn', `btn-${variant}`, `btn-${size}`, className)} aria-busy={busy || undefined} {...rest} {...hold}>
      {busy && <Icon name="spinner" className="spin" />}
      {children}
    </button>
  );
}

export function IconButton({
  label,
  icon,
  primary = false,
  className,
  disabled,
  onClick,
  onFocus,
  onBlur,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { label: string; icon: string; primary?: boolean }) {
  const hold = useHeldFocus<HTMLButtonElement>({ disabled, onClick, onFocus, onBlur });
  return (
    <button type="button" className={cx('icon-btn', primary && 'icon-btn-primary', className)} aria-label={label} title={label} {...rest} {...hold}>
      <Icon name={icon} />
    </button>
  );
}

export function BackButton({ onClick }: { onClick?: () => void }) {
  const t = useT();
  return (
    <Button variant="ghost" className="back" onClick={onClick ?? (() => navStore.getState().back())}>
      <Icon name="back" />
      {t('results.back')}
    </Button>
  );
}

// ---- containers and labels -------------------------------------------------

/**
 * For a view opened in place of the button that showed it ("Show the
 * list"): the returned function makes the change that opens the view, and
 * once it is drawn focus goes to the first row of its list (`list`, a
 * selector inside `view`), where the owner reads on, rather than falling to
 * the top of the screen. A row is no control, so it takes focus from the
 * page only. A view without rows gives focus to its first card's title.
 */
export function useOpenOnFirstRow(view: RefObject<HTMLElement | null>, list: string) {
  const [opened, setOpened] = useState(0);
  useLayoutEffect(() => {
    if (opened === 0) return;
    const el = view.current?.querySelector<HTMLElement>(`${list} > li`) ?? view.current?.querySelector<HTMLElement>('.card-title');
    if (!el) return;
    if (!el.hasAttribute('tabindex')) el.tabIndex = -1;
    el.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opened]);
  return (open: () => void) => {
    open();
    setOpened((n) => n + 1);
  };
}

export function Card({ children, className, tone, title }: { children?: ReactNode; className?: string; tone?: Tone; title?: ReactNode }) {
  return (
    <section className={cx('card', tone && `tone-${tone}`, className)}>
      {title !== undefined && <h2 className="card-title">{title}</h2>}
      {children}
    </section>
  );
}

export function Chip({ tone = 'neutral', children }: { tone?: Tone; children: ReactNode }) {
  return <span className={cx('chip', `tone-${tone}`)}>{children}</span>;
}

// ---- steps and change lists ------------------------------------------------

export type StepState = 'busy' | 'done' | 'ok' | 'warn' | 'bad' | 'failed' | 'skipped';
const STEP_ICON: Record<StepState, string> = { busy: 'spinner', done: 'check', ok: 'check', warn: 'warn', bad: 'bad', failed: 'bad', skipped: 'skip' };

export interface Step {
  id: string;
  label: ReactNode;
  state: StepState;
  stateText?: ReactNode;
  actions?: ReactNode[];
}

export function StepList({ steps, live = false }: { steps: Step[]; live?: boolean }) {
  return (
    <ol className="steps" aria-live={live ? 'polite' : undefined}>
      {steps.map((s) => (
        <li key={s.id} className={cx('step', `step-${s.state}`)} data-state={s.state}>
          <Icon name={STEP_ICON[s.state]} className={s.state === 'busy' ? 'spin' : undefined} />
          <span className="step-label">{s.label}</span>
          {s.stateText !== undefined && <span className="step-state">{s.stateText}</span>}
          {(s.actions ?? []).slice(0, 2).map((a, i) => (
            <span key={i} className="step-action">
              {a}
            </span>
          ))}
        </li>
      ))}
    </ol>
  );
}

/** The change row an element (a row's button) sits in, which takes focus when the button gives way. */
export const changeRowOf = (el: Element): HTMLElement | null => el.closest<HTMLElement>('.change-row');

export function ChangeRow({
  tone,
  title,
  body,
  note,
  chip,
  action,
}: {
  tone: 'ok' | 'undone' | 'failed' | 'notice';
  title: ReactNode;
  body?: ReactNode;
  note?: ReactNode;
  chip?: ReactNode;
  action?: ReactNode;
}) {
  const icon = tone === 'ok' ? 'check' : tone === 'failed' ? 'bad' : tone === 'undone' ? 'back' : 'info';
  // When the row's button gives way to the row's new state, focus stays on the row.
  return (
    <div className={cx('change-row', `change-${tone}`)} data-focus-holder="">
      <Icon name={icon} />
      <div className="change-text">
        <div className="change-title">
          {title}
          {chip}
        </div>
        {body !== undefined && <div className="change-body">{body}</div>}
        {note !== undefined && <div className="change-note">{note}</div>}
      </div>
      {action}
    </div>
  );
}

export function ActionCard({
  title,
  note,
  changes,
  onDo,
  busy = false,
  disabled = false,
}: {
  title: ReactNode;
  note?: ReactNode;
  changes: string[];
  onDo: () => void;
  busy?: boolean;
  disabled?: boolean;
}) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const listId = useId();
  return (
    <Card className="action-card">
      <div className="action-title">{title}</div>
      {note !== undefined && <div className="action-note">{note}</div>}
      <div className="row">
        <Button onClick={onDo} busy={busy} disabled={disabled || busy}>
          {t('assistant.do')}
        </Button>
        <Button variant="ghost" aria-expanded={open} aria-controls={listId} onClick={() => setOpen((o) => !o)} disabled={changes.length === 0}>
          {t('assistant.what')}
        </Button>
      </div>
      {open && (
        <ul id={listId} className="action-changes">
          {changes.map((c, i) => (
            <li key={i}>{c}</li>
          ))}
        </ul>
      )}
    </Card>
  );
}

// ---- conversation ----------------------------------------------------------

export function Bubble({ from, children }: { from: 'user' | 'assistant'; children: ReactNode }) {
  return <div className={cx('bubble', `bubble-${from}`)}>{children}</div>;
}

export function QuickReply({ children, onClick, disabled }: { children: ReactNode; onClick: () => void; disabled?: boolean }) {
  const hold = useHeldFocus<HTMLButtonElement>({ disabled, onClick });
  return (
    <button type="button" className="quick-reply" {...hold}>
      {children}
    </button>
  );
}

/** Three moving dots; without a label they only decorate a text that says the same. */
export function TypingDots({ label }: { label?: string }) {
  const named = label !== undefined && label !== '';
  return (
    <span className="typing-dots" role={named ? 'status' : undefined} aria-label={named ? label : undefined} aria-hidden={named ? undefined : true}>
      <span />
      <span />
      <span />
    </span>
  );
}

// ---- choices ---------------------------------------------------------------

export interface Option<T extends string> {
  value: T;
  label: ReactNode;
}

export function ChoiceGroup<T extends string>({
  legend,
  description,
  columns = 1,
  value,
  options,
  onChange,
}: {
  legend: ReactNode;
  description?: ReactNode;
  columns?: 1 | 2 | 3;
  value: T;
  options: Option<T>[];
  onChange: (v: T) => void;
}) {
  const name = useId();
  return (
    <fieldset className={cx('choice-group', `cols-${columns}`)}>
      <legend>{legend}</legend>
      {description !== undefined && <p className="hint">{description}</p>}
      <div className="choices">
        {options.map((o) => (
          <label key={o.value} className={cx('choice', o.value === value && 'chosen')}>
            <input type="radio" name={name} value={o.value} checked={o.value === value} onChange={() => onChange(o.value)} />
            <span>{o.label}</span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}

export function Switch({ checked, onChange, label, disabled }: { checked: boolean; onChange: (on: boolean) => void; label: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={cx('switch', checked && 'on')}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-knob" />
    </button>
  );
}

export function SwitchRow({ label, description, checked, onChange, disabled }: { label: string; description?: ReactNode; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <div className="switch-row">
      <div className="switch-text">
        <div className="switch-label">{label}</div>
        {description !== undefined && <div className="hint">{description}</div>}
      </div>
      <Switch checked={checked} onChange={onChange} label={label} disabled={disabled} />
    </div>
  );
}

export function ScreenTabs<T extends string>({
  tabs,
  value,
  onChange,
  orientation = 'horizontal',
  label,
}: {
  tabs: { id: T; label: ReactNode }[];
  value: T;
  onChange: (id: T) => void;
  orientation?: 'horizontal' | 'vertical';
  label?: string;
}) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const move = (i: number) => {
    const n = tabs.length;
    const j = ((i % n) + n) % n;
    onChange(tabs[j].id);
    refs.current[j]?.focus();
  };
  const onKey = (e: KeyboardEvent, i: number) => {
    const next = orientation === 'vertical' ? 'ArrowDown' : 'ArrowRight';
    const prev = orientation === 'vertical' ? 'ArrowUp' : 'ArrowLeft';
    if (e.key === next) move(i + 1);
    else if (e.key === prev) move(i - 1);
    else if (e.key === 'Home') move(0);
    else if (e.key === 'End') move(tabs.length - 1);
    else return;
    e.preventDefault();
  };
  return (
    <div role="tablist" aria-orientation={orientation} aria-label={label} className={cx('tabs', `tabs-${orientation}`)}>
      {tabs.map((tab, i) => (
        <button
          key={tab.id}
          ref={(el) => {
            refs.current[i] = el;
          }}
          type="button"
          role="tab"
          aria-selected={tab.id === value}
          tabIndex={tab.id === value ? 0 : -1}
          className={cx('tab', tab.id === value && 'current')}
          onClick={() => onChange(tab.id)}
          onKeyDown={(e) => onKey(e, i)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}

// ---- fields ----------------------------------------------------------------

export function NumberField({
  label,
  value,
  min,
  max,
  onChange,
  minusLabel = '−',
  plusLabel = '+',
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  onChange: (v: number) => void;
  minusLabel?: string;
  plusLabel?: string;
}) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const clamp = (v: number) => Math.min(max, Math.max(min, v));
  const id = useId();
  return (
    <div className="number-field">
      <label htmlFor={id}>{label}</label>
      <IconButton icon="minus" label={minusLabel} onClick={() => onChange(clamp(value - 1))} disabled={value <= min} />
      <input
        id={id}
        inputMode="numeric"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const typed = e.target.value.trim();
          const v = Number(typed);
          if (/^-?\d+$/.test(typed) && v >= min && v <= max) onChange(v);
        }}
        onBlur={() => {
          const v = Number(text.trim().replace(',', '.'));
          const fixed = Number.isFinite(v) && text.trim() !== '' ? clamp(Math.round(v)) : clamp(value);
          setText(String(fixed));
          if (fixed !== value) onChange(fixed);
        }}
      />
      <IconButton icon="plus" label={plusLabel} onClick={() => onChange(clamp(value + 1))} disabled={value >= max} />
    </div>
  );
}

/**
 * A drop-down list whose value counts once the owner settles on it: a pick
 * from the open list, Enter, or leaving the list. Arrow keys on a closed list
 * step through the options one change event at a time, and a list that acts
 * on each step (the interface language) would redo the whole page at every
 * option passed on the way; Escape takes a step back to the value in force.
 */
export function SelectRow<T extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: T;
  /** `lang` marks an option written in another language than the page's. */
  options: { value: T; label: string; lang?: string }[];
  onChange: (v: T) => void;
}) {
  const id = useId();
  const [step, setStep] = useState<T | null>(null);
  // A change that a key press on the list itself makes is a step; a change
  // from the open list's pop-up, which takes the keys while it shows, is a
  // choice. The mark lasts only as long as the key press's own handling.
  const keyed = useRef(false);
  const choose = (v: T) => {
    setStep(null);
    if (v !== value) onChange(v);
  };
  return (
    <div className="select-row">
      <label htmlFor={id}>{label}</label>
      <select
        id={id}
        value={step ?? value}
        onKeyDown={(e) => {
          if (step !== null && (e.key === 'Enter' || e.key === 'Escape')) {
            e.preventDefault();
            if (e.key === 'Enter') choose(step);
            else setStep(null);
            return;
          }
          keyed.current = true;
          setTimeout(() => {
            keyed.current = false;
          }, 0);
        }}
        onChange={(e) => {
          const v = e.target.value as T;
          if (keyed.current) setStep(v === value ? null : v);
          else choose(v);
        }}
        onBlur={() => {
          if (step !== null) choose(step);
        }}
      >
        {options.map((o) => (
          <option key={o.value} value={o.value} lang={o.lang}>
            {o.label}
          </option>
        ))}
      </select>
    </div>
  );
}

export function SliderRow({
  label,
  min,
  max,
  step = 1,
  value,
  onChange,
  valueText,
  level,
}: {
  label: string;
  min: number;
  max: number;
  step?: number;
  value: number;
  onChange: (v: number) => void;
  valueText?: string;
  level?: number | null;
}) {
  const id = useId();
  const pct = level === null || level === undefined ? null : Math.round(Math.min(1, Math.max(0, level)) * 100);
  return (
    <div className="slider-row">
      <label htmlFor={id}>{label}</label>
      <div className="slider-track">
        {pct !== null && <div className="slider-level" style={{ width: `${pct}%` }} aria-hidden="true" />}
        <input id={id} type="range" min={min} max={max} step={step} value={value} aria-valuetext={valueText} onChange={(e) => onChange(Number(e.target.value))} />
      </div>
      {valueText !== undefined && <span className="hint">{valueText}</span>}
    </div>
  );
}

// ---- progress and decoration ----------------------------------------------

export function TopicBadge({ topic }: { topic: 'slow' | 'disk' | 'adware' | 'internet' | 'repair' | 'all' }) {
  return (
    <span className={cx('topic-badge', `topic-${topic}`)} aria-hidden="true">
      <Icon name={topic} size={22} />
    </span>
  );
}

export function progressPercent(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.round((done / total) * 100);
}

export function ProgressBar({ done, total, label }: { done: number; total: number; label?: string }) {
  const pct = progressPercent(done, total);
  return (
    <div className="progress" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct}>
      <div className="progress-fill" style={{ width: `${pct}%` }} />
    </div>
  );
}

/** The value shown t of the way through the count (t from 0 to 1). */
export function easeOutValue(value: number, t: number): number {
  const k = Math.min(1, Math.max(0, t));
  return value * (1 - (1 - k) ** 3);
}

export function CountUp({ value, format = (v) => String(Math.round(v)) }: { value: number; format?: (v: number) => string }) {
  const [shown, setShown] = useState(() => (prefersReducedMotion() ? value : 0));
  useEffect(() => {
    if (prefersReducedMotion()) {
      setShown(value);
      return;
    }
    const start = performance.now();
    let frame = 0;
    const tick = (now: number) => {
      const t = (now - start) / 900;
      setShown(easeOutValue(value, t));
      if (t < 1) frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [value]);
  // While counting, screen readers get the final text and the moving one is
  // hidden from them; once there, the text stands once, so it is not read,
  // copied or found twice.
  if (shown === value) return <span className="count-up">{format(value)}</span>;
  return (
    <span className="count-up">
      <span aria-hidden="true">{format(shown)}</span>
      <span className="sr-only">{format(value)}</span>
    </span>
  );
}

export function SuccessMark() {
  return (
    <svg className="success-mark" viewBox="0 0 52 52" width={52} height={52} aria-hidden="true">
      <circle cx="26" cy="26" r="24" fill="none" strokeWidth="3" />
      <path d="M15 27l7 7 15-15" fill="none" strokeWidth="4" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function Orb({ hue = 220, quiet = false, motion = true }: { hue?: number; quiet?: boolean; motion?: boolean }) {
  return <span className={cx('orb', quiet && 'orb-quiet', motion && 'orb-motion')} style={{ ['--hue' as string]: String(hue) }} aria-hidden="true" />;
}

export function Waiting({ text }: { text: ReactNode }) {
  return (
    <div className="waiting" role="status">
      <Icon name="spinner" className="spin" />
      <span>{text}</span>
    </div>
  );
}

export function RestartConfirm({ onRestart, onLater }: { onRestart: () => void; onLater?: () => void }) {
  const t = useT();
  const question = useQuestion();
  if (question.asking) {
    return (
      <Question className="restart-confirm" text={t('results.restart.confirm')} onCancel={question.cancel}>
        <div className="row">
          <Button onClick={onRestart}>{t('results.restart.yes')}</Button>
          <Button variant="ghost" onClick={question.cancel}>
            {t('results.restart.cancel')}
          </Button>
        </div>
      </Question>
    );
  }
  return (
    <div className="row">
      <Button ref={question.opener} onClick={question.ask}>{t('results.restart.button')}</Button>
      {onLater && (
        <Button variant="ghost" onClick={onLater}>
          {t('results.restart.later')}
        </Button>
      )}
    </div>
  );
}

export function Toast({
  tone = 'info',
  title,
  children,
  action,
  closeLabel,
  onClose,
}: {
  tone?: Tone;
  title: ReactNode;
  children?: ReactNode;
  action?: { label: string; onClick: () => void };
  closeLabel: string;
  onClose: () => void;
}) {
  return (
    <div className={cx('toast', `tone-${tone}`)} role="status" aria-live="polite">
      <Icon name={tone === 'ok' ? 'check' : tone === 'warn' || tone === 'bad' ? 'warn' : 'info'} />
      <div className="toast-text">
        <strong>{title}</strong>
        {children}
      </div>
      {action && (
        <Button size="md" onClick={action.onClick}>
          {action.label}
        </Button>
      )}
      <IconButton icon="close" label={closeLabel} onClick={onClose} />
    </div>
  );
}

export function Logo({ size = 36 }: { size?: number }) {
  return (
    <svg className="logo" width={size} height={size} viewBox="0 0 100 100" aria-hidden="true">
      <rect x="4" y="4" width="92" height="92" rx="24" fill="var(--logo-bg, #3b5bdb)" />
      <path d="M27 52l15 15" stroke="#fff" strokeWidth="10" strokeLinecap="round" />
      <path d="M42 67l31-34" stroke="#fff" strokeWidth="10" strokeLinecap="round" />
    </svg>
  );
}

export function Wordmark() {
  return (
    <span className="wordmark">
      <span>Kol</span>
      <span className="wordmark-b">vex</span>
    </span>
  );
}
