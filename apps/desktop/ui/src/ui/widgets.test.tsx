import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialNav, navStore } from '../store/nav';
import { AskForm } from './AskForm';
import {
  BackButton,
  Button,
  CountUp,
  IconButton,
  NumberField,
  ProgressBar,
  QuickReply,
  RestartConfirm,
  ScreenTabs,
  SelectRow,
  StepList,
  Switch,
  Toast,
  easeOutValue,
  progressPercent,
} from './widgets';

describe('buttons', () => {
  it('a busy button shows a spinner before its label and says it is busy', () => {
    const { container } = render(<Button busy>Save</Button>);
    const b = screen.getByRole('button', { name: 'Save' });
    expect(b.getAttribute('aria-busy')).toBe('true');
    expect(b.firstElementChild?.classList.contains('spin')).toBe(true);
    expect(container.querySelector('.btn-primary.btn-md')).not.toBeNull();
  });

  it('an icon button is named and titled by its label', () => {
    render(<IconButton icon="close" label="Close" />);
    expect(screen.getByRole('button', { name: 'Close' }).getAttribute('title')).toBe('Close');
  });

  it('the back button goes back in the navigation by default', async () => {
    navStore.setState({ ...initialNav(), screen: 'repair', trail: ['home', 'network'] });
    render(<BackButton />);
    const b = screen.getByRole('button', { name: 'Back' });
    expect(b.classList.contains('back')).toBe(true);
    await userEvent.click(b);
    expect(navStore.getState().screen).toBe('network');
  });
});

describe('a control that switches itself off while it works', () => {
  // Each control starts work when pressed and is off until the work ends.
  const kinds: [string, (busy: boolean, press: () => void) => ReactNode][] = [
    ['button', (busy, press) => <Button busy={busy} disabled={busy} onClick={press}>Go</Button>],
    ['icon button', (busy, press) => <IconButton icon="send" label="Go" disabled={busy} onClick={press} />],
    ['quick reply', (busy, press) => <QuickReply disabled={busy} onClick={press}>Go</QuickReply>],
  ];
  function Working({ kind, onPress }: { kind: (typeof kinds)[number][1]; onPress: () => void }) {
    const [busy, setBusy] = useState(false);
    return (
      <>
        {kind(busy, () => {
          onPress();
          setBusy(true);
        })}
        <button type="button">Next</button>
      </>
    );
  }
  it.each(kinds)('a %s keeps focus and ignores presses until focus leaves it; then it is off for real', async (_, kind) => {
    const onPress = vi.fn();
    render(<Working kind={kind} onPress={onPress} />);
    const go = screen.getByRole('button', { name: 'Go' });
    await userEvent.click(go);
    await userEvent.keyboard('{Enter}');
    expect([document.activeElement === go, go.getAttribute('aria-disabled'), go.hasAttribute('disabled'), onPress.mock.calls.length]).toEqual([true, 'true', false, 1]);
    await userEvent.tab();
    expect([document.activeElement?.textContent, go.getAttribute('aria-disabled'), go.hasAttribute('disabled')]).toEqual(['Next', null, true]);
  });

  it('a control switched off without focus is off for real at once', () => {
    render(<Button disabled>Go</Button>);
    expect(screen.getByRole('button', { name: 'Go' }).hasAttribute('disabled')).toBe(true);
  });
});

describe('SelectRow applies a value the owner settles on', () => {
  function List({ onValue }: { onValue: (v: string) => void }) {
    const [v, setV] = useState('a');
    const options = ['a', 'b', 'c'].map((value) => ({ value, label: value.toUpperCase() }));
    return (
      <SelectRow
        label="Language"
        value={v}
        options={options}
        onChange={(n) => {
          setV(n);
          onValue(n);
        }}
      />
    );
  }
  // Steps: a letter is an arrow key on the closed list that moves to that
  // option; "pick:x" a choice in the open list's pop-up; else a key or blur.
  it.each([
    ['arrow steps apply nothing until Enter', ['b', 'c', 'Enter'], ['c'], 'c'],
    ['leaving the list applies the step it rests on', ['b', 'blur'], ['b'], 'b'],
    ['Escape takes the step back', ['b', 'c', 'Escape', 'blur'], [], 'a'],
    ['stepping back to the value in force applies nothing', ['b', 'a', 'blur'], [], 'a'],
    ['a pick in the pop-up applies at once', ['pick:b'], ['b'], 'b'],
    ['a pick after steps applies the pick', ['b', 'pick:c', 'blur'], ['c'], 'c'],
  ])('%s', async (_, steps, applied, shown) => {
    const seen: string[] = [];
    render(<List onValue={(v) => seen.push(v)} />);
    const list = screen.getByLabelText('Language') as HTMLSelectElement;
    list.focus();
    for (const step of steps) {
      if (step === 'blur') fireEvent.blur(list);
      else if (step === 'Enter' || step === 'Escape') fireEvent.keyDown(list, { key: step });
      else if (step.startsWith('pick:')) {
        // The pop-up's choice comes after the key that opened it was handled.
        await act(() => new Promise((r) => setTimeout(r, 0)));
        fireEvent.change(list, { target: { value: step.slice(5) } });
      } else {
        fireEvent.keyDown(list, { key: 'ArrowDown' });
        fireEvent.change(list, { target: { value: step } });
      }
    }
    expect([seen, list.value]).toEqual([applied, shown]);
  });
});

describe('values shown as text', () => {
  it('puts labels in as text, never as markup', () => {
    const evil = '<img src=x onerror="window.__pwned=1">';
    const { container } = render(<StepList steps={[{ id: 'a', label: evil, state: 'ok', stateText: evil }]} />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toContain(evil);
  });
});

describe('ScreenTabs', () => {
  function Tabs() {
    const [v, setV] = useState('a');
    return (
      <ScreenTabs
        value={v}
        onChange={setV}
        tabs={[
          { id: 'a', label: 'A' },
          { id: 'b', label: 'B' },
          { id: 'c', label: 'C' },
        ]}
      />
    );
  }
  it.each([
    ['{ArrowLeft}', 'C'],
    ['{ArrowRight}', 'B'],
    ['{ArrowRight}{ArrowRight}{ArrowRight}', 'A'],
    ['{End}', 'C'],
    ['{End}{Home}', 'A'],
  ])('%s selects %s', async (keys, name) => {
    render(<Tabs />);
    screen.getByRole('tab', { name: 'A' }).focus();
    await userEvent.keyboard(keys);
    const tab = screen.getByRole('tab', { name });
    expect(tab.getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(tab);
  });
});

describe('NumberField', () => {
  function Field({ onValue }: { onValue: (v: number) => void }) {
    const [v, setV] = useState(5);
    return (
      <NumberField
        label="Days"
        value={v}
        min={1}
        max={10}
        onChange={(n) => {
          setV(n);
          onValue(n);
        }}
      />
    );
  }
  it.each([
    ['7', [7], '7'],
    ['7.5', [], '8'],
    ['7.', [], '7'],
    ['40', [], '10'],
    ['-3', [], '1'],
    ['abc', [], '5'],
  ])('typing %s counts %j and leaving shows %s', async (typed, counted, shown) => {
    const seen: number[] = [];
    render(<Field onValue={(n) => seen.push(n)} />);
    const input = screen.getByLabelText('Days') as HTMLInputElement;
    fireEvent.change(input, { target: { value: typed } });
    expect(seen).toEqual(counted);
    fireEvent.blur(input);
    expect(input.value).toBe(shown);
  });

  it('minus and plus stop at the limits', async () => {
    render(<NumberField label="N" value={10} min={1} max={10} onChange={() => {}} plusLabel="more" />);
    expect((screen.getByRole('button', { name: 'more' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('progress', () => {
  it.each([
    [0, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [6, 6, 100],
  ])('%i of %i is %i per cent', (done, total, pct) => {
    expect(progressPercent(done, total)).toBe(pct);
    render(<ProgressBar done={done} total={total} />);
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe(String(pct));
  });

  it.each([
    [0, 0],
    [0.5, 87.5],
    [1, 100],
    [2, 100],
  ])('counting up is at %f of the way %f', (t, v) => {
    expect(easeOutValue(100, t)).toBeCloseTo(v);
  });

  it('counts up under reduced motion at once, its text standing once', () => {
    document.documentElement.setAttribute('data-motion', 'off');
    const { container } = render(<CountUp value={42} />);
    expect(container.textContent).toBe('42');
    document.documentElement.removeAttribute('data-motion');
  });
});

describe('RestartConfirm', () => {
  it('asks first and restarts only on yes; cancel goes back', async () => {
    const restart = vi.fn();
    const later = vi.fn();
    render(<RestartConfirm onRestart={restart} onLater={later} />);
    await userEvent.click(screen.getByRole('button', { name: 'Restart now' }));
    expect(screen.getByText('Save your open work first. Restart the computer now?')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(restart).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(later).toHaveBeenCalledOnce();
    await userEvent.click(screen.getByRole('button', { name: 'Restart now' }));
    await userEvent.click(screen.getByRole('button', { name: 'Yes, restart' }));
    expect(restart).toHaveBeenCalledOnce();
  });
});

describe('Switch and Toast', () => {
  it('a switch flips and reports its state', async () => {
    const on = vi.fn();
    render(<Switch checked={false} onChange={on} label="Sounds" />);
    const s = screen.getByRole('switch', { name: 'Sounds' });
    expect(s.getAttribute('aria-checked')).toBe('false');
    await userEvent.click(s);
    expect(on).toHaveBeenCalledWith(true);
  });

  it('a toast is a polite status with its action and close button', async () => {
    const act1 = vi.fn();
    const close = vi.fn();
    render(
      <Toast tone="ok" title="Ready" action={{ label: 'Install now', onClick: act1 }} closeLabel="Later" onClose={close}>
        body
      </Toast>,
    );
    expect(screen.getByRole('status').getAttribute('aria-live')).toBe('polite');
    await userEvent.click(screen.getByRole('button', { name: 'Install now' }));
    await userEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect([act1.mock.calls.length, close.mock.calls.length]).toEqual([1, 1]);
  });
});

describe('AskForm', () => {
  let sent: [string, File | null][];
  beforeEach(() => {
    sent = [];
  });
  afterEach(() => vi.restoreAllMocks());
  const form = (voice?: Parameters<typeof AskForm>[0]['voice']) =>
    render(<AskForm onSend={(text, image) => sent.push([text, image])} voice={voice} />);

  it('sends the trimmed text and nothing for blank input', async () => {
    form();
    const input = screen.getByRole('textbox', { name: 'Your question' });
    await userEvent.type(input, '   {Enter}');
    await userEvent.type(input, '  why so slow?  {Enter}');
    expect(sent).toEqual([['why so slow?', null]]);
    expect((input as HTMLInputElement).value).toBe('');
  });

  it('takes at most 2,000 characters', () => {
    form();
    const input = screen.getByRole('textbox', { name: 'Your question' }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'x'.repeat(2500) } });
    expect(input.value).toHaveLength(2000);
  });

  it('sends the default question when only a picture is attached, and refuses other files', async () => {
    form();
    const picker = screen.getByTestId('ask-file') as HTMLInputElement;
    await userEvent.upload(picker, new File(['x'], 'notes.txt', { type: 'text/plain' }), { applyAccept: false });
    expect(screen.queryByText('notes.txt')).toBeNull();
    const png = new File(['x'], 'error.png', { type: 'image/png' });
    await userEvent.upload(picker, png);
    expect(screen.getByText('error.png')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(sent).toEqual([['What does this error mean and how do I fix it?', png]]);
  });

  it('attaches a pasted picture', () => {
    form();
    const input = screen.getByRole('textbox', { name: 'Your question' });
    const gif = new File(['x'], 'shot.gif', { type: 'image/gif' });
    fireEvent.paste(input, { clipboardData: { files: [gif] } });
    expect(screen.getByText('shot.gif')).toBeTruthy();
  });

  it('Escape while listening stops voice input', async () => {
    const stop = vi.fn();
    form({ listening: true, level: 0.5, toggle: () => {}, stop });
    screen.getByRole('textbox', { name: 'Your question' }).focus();
    await userEvent.keyboard('{Escape}');
    expect(stop).toHaveBeenCalledOnce();
    expect(screen.getByRole('button', { name: 'Stop listening' }).getAttribute('aria-pressed')).toBe('true');
  });
});

describe('CountUp animates to the value', () => {
  it('reaches the value after 900 ms', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    const { container } = render(<CountUp value={80} />);
    // Screen readers hear the final value while the shown one moves.
    expect(container.querySelector('[aria-hidden="true"]')?.textContent).toBe('0');
    expect(container.querySelector('.sr-only')?.textContent).toBe('80');
    await act(async () => {
      vi.advanceTimersByTime(1000);
    });
    expect(container.textContent).toBe('80');
    vi.useRealTimers();
  });
});
