import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { App } from './App';
import { PREFS_KEY, prefsStore, reloadPrefs } from './store/prefs';

beforeEach(() => {
  vi.useFakeTimers();
  reloadPrefs();
});
afterEach(() => vi.useRealTimers());

it('runs the sample check and lists its findings with their chips', async () => {
  render(<App />);
  await act(async () => {
    screen.getByRole('button', { name: 'Check my computer' }).click();
  });
  expect(screen.getByRole('button', { name: 'Check my computer' }).getAttribute('aria-busy')).toBe('true');
  await act(async () => {
    await vi.advanceTimersByTimeAsync(6 * 220);
  });
  expect(screen.getByRole('heading', { name: 'I found 5 things worth fixing' })).toBeTruthy();
  expect(screen.getByText('Virus protection is off')).toBeTruthy();
  expect(screen.getAllByText('Slows PC')).toHaveLength(2);
  expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('100');
});

it('stores the chosen language and theme', async () => {
  render(<App />);
  await act(async () => {
    const select = screen.getByLabelText('Language') as HTMLSelectElement;
    select.value = 'pt-BR';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    screen.getByRole('radio', { name: 'Dark' }).click();
  });
  expect([prefsStore.getState().language, prefsStore.getState().theme]).toEqual(['pt-BR', 'dark']);
  expect(JSON.parse(localStorage.getItem(PREFS_KEY) ?? '{}').state.language).toBe('pt-BR');
});
