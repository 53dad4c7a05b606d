import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { App } from './App';
import { initialNav, navStore } from './store/nav';
import { PREFS_KEY, prefsStore, reloadPrefs } from './store/prefs';

beforeEach(() => {
  vi.useFakeTimers();
  reloadPrefs();
  prefsStore.getState().set({ onboarded: true });
  navStore.setState(initialNav());
});
afterEach(() => vi.useRealTimers());

it('stores the chosen language and theme', async () => {
  render(<App />);
  await act(async () => screen.getByRole('button', { name: 'Settings' }).click());
  await act(async () => {
    const select = screen.getByLabelText('Language') as HTMLSelectElement;
    select.value = 'pt-BR';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    screen.getByRole('radio', { name: 'Dark' }).click();
  });
  expect([prefsStore.getState().language, prefsStore.getState().theme]).toEqual(['pt-BR', 'dark']);
  expect(JSON.parse(localStorage.getItem(PREFS_KEY) ?? '{}').state.language).toBe('pt-BR');
});
