// "Go ahead?" questions asked in place of the button that opened them. The
// opener leaves the page while the question shows, so focus would fall to the
// page body: the question takes focus and names itself by its text, which is
// what a screen reader reads; Cancel (or Escape) puts focus back on the opener.

import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

const LIVE_ID = 'kolvex-announcer';

/** Reads a text out to screen readers through one polite live region of the page. */
export function announce(text: string) {
  announceUnlessFocused(text, () => null);
}

/**
 * Says `text` unless, by the time it would be said, focus has landed inside
 * the element `where` gives: the element that took the place of a pressed
 * button and says the outcome itself (a row that now reads "Undone"). A
 * screen reader reads the focused element, so saying it as well would say
 * it twice. The page moves focus when a focused button leaves, right after
 * the change is drawn, which is before this looks.
 */
export function announceUnlessFocused(text: string, where: () => Element | null) {
  if (typeof document === 'undefined' || text === '') return;
  let region = document.getElementById(LIVE_ID);
  if (!region) {
    region = document.createElement('div');
    region.id = LIVE_ID;
    region.className = 'sr-only';
    region.setAttribute('aria-live', 'polite');
    region.setAttribute('aria-atomic', 'true');
    document.body.appendChild(region);
  }
  // A region whose text does not change is not read again: clear it first.
  region.textContent = '';
  const target = region;
  setTimeout(() => {
    const holder = where();
    if (holder?.isConnected && holder.contains(document.activeElement)) return;
    target.textContent = text;
  }, 50);
}

// Open questions, most recent last; Escape cancels the most recent one.
const open: { cancel: () => void; locked: () => boolean }[] = [];

/** Cancels the most recently opened question; false when none is open. */
export function cancelOpenQuestion(): boolean {
  const last = open[open.length - 1];
  if (!last) return false;
  // While its answer runs a question cannot be cancelled, but Escape still
  // belongs to it rather than leaving the screen.
  if (!last.locked()) last.cancel();
  return true;
}

/** State of one question and the button that opens it. */
export function useQuestion() {
  const [asking, setAsking] = useState(false);
  const opener = useRef<HTMLButtonElement | null>(null);
  const giveBack = useRef(false);
  useLayoutEffect(() => {
    if (asking || !giveBack.current) return;
    giveBack.current = false;
    opener.current?.focus();
  }, [asking]);
  return {
    asking,
    opener,
    ask: () => setAsking(true),
    /** Closes the question and puts focus back on the button that opened it. */
    cancel: () => {
      giveBack.current = true;
      setAsking(false);
    },
    /** Closes the question after its answer; focus goes where the answer leads. */
    close: () => setAsking(false),
  };
}

export function Question({
  text,
  onCancel,
  locked = false,
  className = 'confirm',
  children,
}: {
  text: string;
  onCancel: () => void;
  /** The answer is running: Escape does nothing. */
  locked?: boolean;
  className?: string;
  children: ReactNode;
}) {
  const id = useId();
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  const isLocked = useRef(locked);
  isLocked.current = locked;
  // Focus on the group reads its name, the question: announcing it as well
  // would read it twice.
  useLayoutEffect(() => {
    box.current?.focus();
  }, []);
  useEffect(() => {
    const entry = { cancel: () => cancel.current(), locked: () => isLocked.current };
    open.push(entry);
    return () => {
      const i = open.indexOf(entry);
      if (i >= 0) open.splice(i, 1);
    };
  }, []);
  return (
    <div className={className} role="group" aria-labelledby={id} tabIndex={-1} ref={box} data-question="">
      <p id={id}>{text}</p>
      {children}
    </div>
  );
}
