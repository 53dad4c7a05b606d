import { act, render, screen } from '@testing-library/react';
import { beforeEach, expect, it, vi } from 'vitest';
import { App } from '../App';
import { initialNav, navStore } from '../store/nav';
import { prefsStore, reloadPrefs } from '../store/prefs';

const broken = vi.hoisted(() => ({ on: true, home: false, nav: false }));
vi.mock('./TopNav', async (real) => {
  const { TopNav } = await real<typeof import('./TopNav')>();
  return {
    TopNav: () => {
      if (broken.nav) throw new TypeError('name.trim is not a function');
      return <TopNav />;
    },
  };
});
vi.mock('../screens/HistoryScreen', () => ({
  HistoryScreen: () => {
    if (broken.on) throw new TypeError("Cannot read properties of undefined (reading 'map')");
    return <h1>History</h1>;
  },
}));
vi.mock('../screens/HomeScreen', () => ({
  HomeScreen: () => {
    if (broken.home) throw new TypeError('x is not a function');
    return <h1>Home</h1>;
  },
}));

beforeEach(() => {
  reloadPrefs();
  prefsStore.getState().set({ onboarded: true });
  navStore.setState(initialNav());
  broken.on = true;
  broken.home = false;
  broken.nav = false;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

it('a screen that fails shows a short message inside the frame, and its button goes home', async () => {
  render(<App />);
  await act(async () => navStore.getState().go('history'));
  expect(screen.getByRole('heading', { level: 1, name: 'Something went wrong on this screen' })).toBeTruthy();
  expect(screen.getByRole('navigation', { name: /./ })).toBeTruthy();
  await act(async () => screen.getByRole('button', { name: 'Go to Home' }).click());
  expect(navStore.getState().screen).toBe('home');
  broken.on = false;
  await act(async () => navStore.getState().go('history'));
  expect(screen.getByRole('heading', { level: 1, name: 'History' })).toBeTruthy();
});

it('when home itself failed, its button builds home anew', async () => {
  broken.home = true;
  render(<App />);
  expect(screen.getByRole('heading', { level: 1, name: 'Something went wrong on this screen' })).toBeTruthy();
  broken.home = false;
  await act(async () => screen.getByRole('button', { name: 'Go to Home' }).click());
  expect(screen.getByRole('heading', { level: 1, name: 'Home' })).toBeTruthy();
});

it('a header that fails leaves the screen in place', async () => {
  broken.nav = true;
  render(<App />);
  expect(screen.getByRole('heading', { level: 1, name: 'Home' })).toBeTruthy();
  expect(screen.queryByRole('navigation')).toBeNull();
});
