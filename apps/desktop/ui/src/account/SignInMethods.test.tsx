import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { FakeApi } from '../api/fakeApi';
import { LICENSE_KEY, resetOriginsForTests, setOriginsForTests } from '../api/client';
import { accountStore, reloadAccount } from './account';
import { SignInMethods } from './SignInMethods';

let api: FakeApi;
beforeEach(() => {
  setOriginsForTests('https://api.test');
  localStorage.setItem(LICENSE_KEY, 'k');
  localStorage.setItem('kolvex.signedin', '1');
  localStorage.setItem('kolvex.emails', JSON.stringify(['maria@example.com']));
  localStorage.setItem(
    'kolvex.account',
    JSON.stringify({
      via: { p: 'email', m: 'ma•••@example.com' },
      ids: [
        { p: 'email', m: 'ma•••@example.com' },
        { p: 'google', m: 'ma•••@gmail.com' },
      ],
    }),
  );
  reloadAccount();
  api = new FakeApi().install();
});
afterEach(() => resetOriginsForTests());

it('names the way in, with the full address only where it was used here', () => {
  render(<SignInMethods />);
  expect(screen.getByText('Signed in with email: maria@example.com')).toBeTruthy();
  expect(screen.getByText('Google: ma•••@gmail.com')).toBeTruthy();
});

it('keeps the account when signing out fails, and forgets it when it works', async () => {
  api.on('POST /v1/signout', { status: 500 });
  render(<SignInMethods />);
  fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
  expect((await screen.findByRole('alert')).textContent).toBe("Couldn't sign out. Check the internet and try again.");
  api.on('POST /v1/signout', { status: 204 }).on('GET /v1/usage', { body: { signedIn: false } });
  fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
  expect(await screen.findByRole('button', { name: 'Sign in' })).toBeTruthy();
  await waitFor(() => expect(api.paths()).toContain('GET /v1/usage'));
  expect([accountStore.getState().account, localStorage.getItem('kolvex.emails')]).toEqual([null, '[]']);
});

it('adds a way to sign in and comes back', () => {
  render(<SignInMethods />);
  fireEvent.click(screen.getByRole('button', { name: 'Add a way to sign in' }));
  expect(screen.getByText('Or by email: the address to add')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Back' }));
  expect(screen.getByText('Signed in with email: maria@example.com')).toBeTruthy();
});
