import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { App, loadAllScreens } from './App';
import { initialNav, navStore } from './store/nav';
import { PREFS_KEY, prefsStore, reloadPrefs } from './store/prefs';

// Every screen is read ahead, as the page does once idle, so a press opens
// its screen at once.
beforeAll(loadAllScreens);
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
