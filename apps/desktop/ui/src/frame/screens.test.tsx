// Screens other than home are read when first opened: the owner sees the
// screen as soon as it is read, with focus on its heading, and a part that
// cannot be read ends in the screen's own notice rather than a blank frame.
import { act, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, expect, it, vi } from 'vitest';
import { App } from '../App';
import { initialNav, navStore } from '../store/nav';
import { prefsStore, reloadPrefs } from '../store/prefs';

vi.mock('../screens/FamilyScreen', () => {
  throw new Error('the part could not be read');
});

beforeEach(() => {
  reloadPrefs();
  prefsStore.getState().set({ onboarded: true });
  navStore.setState(initialNav());
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

it('a screen opened before its part is read appears once read, its heading focused', async () => {
  render(<App />);
  await act(async () => navStore.getState().go('settings'));
  const heading = await screen.findByRole('heading', { level: 1, name: 'Settings' });
  await waitFor(() => expect(document.activeElement).toBe(heading));
});

it('a part that cannot be read shows the screen notice, and Home still opens', async () => {
  render(<App />);
  await act(async () => navStore.getState().go('family'));
  await screen.findByRole('heading', { level: 1, name: 'Something went wrong on this screen' });
  await act(async () => screen.getByRole('button', { name: 'Go to Home' }).click());
  expect(navStore.getState().screen).toBe('home');
  expect(screen.getByRole('button', { name: 'Check my computer' })).toBeTruthy();
});
