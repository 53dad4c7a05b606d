import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell, type FakeShell } from '../test/fakeBridge';
import { FakeApi } from '../api/fakeApi';
import { LICENSE_KEY, resetOriginsForTests, setOriginsForTests } from '../api/client';
import { navStore, initialNav } from '../store/nav';
import { accountStore, reloadAccount } from './account';
import { SignInFlow } from './SignInFlow';
import { SignInScreen } from './SignInScreen';

let api: FakeApi;
beforeEach(() => {
  setOriginsForTests('https://api.test', 'https://site.test');
  localStorage.setItem(LICENSE_KEY, 'k');
  reloadAccount();
  document.getElementById('kolvex-announcer')?.remove();
  api = new FakeApi().install();
});
afterEach(() => resetOriginsForTests());

const button = (name: string) => screen.getByRole('button', { name });
const typeInto = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

function shell(): FakeShell {
  return installShell().answer('device_id', null).answer('signin_listen', 4000).answer('plugin:opener|open_url', null);
}

/** Every time the page's live region says something from now on, in order. */
function hearing() {
  const texts: string[] = [];
  let last = '';
  const observer = new MutationObserver(() => {
    const text = document.getElementById('kolvex-announcer')?.textContent ?? '';
    if (text !== last && text !== '') texts.push(text);
    last = text;
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  return { texts, stop: () => observer.disconnect() };
}

describe('SignInFlow', () => {
  it('shows the offline problem on both ways in when no key can be had', async () => {
    localStorage.removeItem(LICENSE_KEY);
    api.on('POST /v1/register', { status: 429 });
    shell();
    render(<SignInFlow purpose="signin" onDone={() => {}} onBack={() => {}} />);
    typeInto('Or get an email: your address', 'a@b.cd');
    fireEvent.click(button('Send the email'));
    expect((await screen.findByRole('alert')).textContent).toContain("There's no internet connection right now.");
    fireEvent.click(button('Continue with Google'));
    await waitFor(() => expect(api.paths().filter((p) => p === 'POST /v1/register')).toHaveLength(2));
    expect((await screen.findByRole('alert')).textContent).toContain("There's no internet connection right now.");
    expect(api.paths()).toEqual(['POST /v1/register', 'POST /v1/register']);
  });

  it('shows only the ways the API offers, and the "soon" line when it offers none', async () => {
    accountStore.setState({ methods: ['google', 'email'] });
    render(<SignInFlow purpose="link" onDone={() => {}} onBack={() => {}} />);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Continue with Google', 'Back', 'Send the email']);
    expect(screen.getByLabelText('Or by email: the address to add')).toBeTruthy();
    act(() => accountStore.setState({ methods: [] }));
    expect(screen.getByText(/Signing in is coming soon/)).toBeTruthy();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Back']);
  });

  it('outside the shell a provider button is not ready', async () => {
    render(<SignInFlow purpose="signin" onDone={() => {}} onBack={() => {}} />);
    fireEvent.click(button('Continue with Apple'));
    expect((await screen.findByRole('alert')).textContent).toContain("This isn't available right now.");
    expect(api.sent).toEqual([]);
  });

  it('signs in with the e-mail code: six digits however typed', async () => {
    api
      .on('POST /v1/restore/start', { status: 204 })
      .on('POST /v1/restore/code', { status: 204 })
      .on('GET /v1/restore/check', { body: { done: true } })
      .on('GET /v1/usage', { body: { signedIn: true } });
    const onDone = vi.fn();
    render(<SignInFlow purpose="signin" onDone={onDone} onBack={() => {}} />);
    expect((button('Send the email') as HTMLButtonElement).disabled).toBe(true);
    typeInto('Or get an email: your address', ' ann@mail.org ');
    const heard = hearing();
    button('Send the email').focus();
    fireEvent.click(button('Send the email'));
    // The step asking for the code takes the form's place: focus goes to its field, and what happened is said once.
    const said = 'We sent a 6-digit code to ann@mail.org. Type it below.';
    await waitFor(() => expect(heard.texts).toEqual([said]));
    expect(document.activeElement).toBe(screen.getByLabelText('Code from the email'));
    expect(screen.getAllByText(said).filter((el) => el.id !== 'kolvex-announcer')).toHaveLength(1);
    // Sent again: said again, focus left where the owner is.
    button('Send again').focus();
    fireEvent.click(button('Send again'));
    await waitFor(() => expect(heard.texts).toEqual([said, said]));
    expect(document.activeElement).toBe(button('Send again'));
    heard.stop();
    typeInto('Code from the email', '12-345');
    expect((button('Sign in') as HTMLButtonElement).disabled).toBe(true);
    typeInto('Code from the email', '123 456');
    fireEvent.click(button('Sign in'));
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(api.last('POST /v1/restore/code')!.body).toEqual({ code: '123456' });
  });

  it('shows a wrong code on the code page and goes back for another address', async () => {
    api.on('POST /v1/restore/start', { status: 204 }).on('POST /v1/restore/code', { status: 400 });
    render(<SignInFlow purpose="signin" onDone={() => {}} onBack={() => {}} />);
    typeInto('Or get an email: your address', 'a@b.cd');
    fireEvent.click(button('Send the email'));
    await screen.findByText('Code from the email');
    typeInto('Code from the email', '111111');
    fireEvent.click(button('Sign in'));
    expect((await screen.findByRole('alert')).textContent).toContain("That code doesn't match.");
    fireEvent.click(button('Use another email'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect((screen.getByLabelText('Or get an email: your address') as HTMLInputElement).value).toBe('a@b.cd');
  });

  it.each([
    ['a late code goes back with its problem', { status: 410 }, 'The sign-in took too long.'],
    ['a failed claim goes back not ready', { status: 500 }, "This isn't available right now."],
  ])('%s', async (_n, reply, text) => {
    const sh = shell().answer('signin_code', 'code');
    api.on('POST /v1/auth/start', { body: { url: 'https://accounts.google.com/x' } }).on('POST /v1/auth/claim', reply);
    render(<SignInFlow purpose="signin" onDone={() => {}} onBack={() => {}} pollMs={5} />);
    fireEvent.click(button('Continue with Google'));
    expect(await screen.findByText('Finish in your browser')).toBeTruthy();
    expect(sh.calls.find((c) => c.name === 'plugin:opener|open_url')!.args).toEqual({ url: 'https://accounts.google.com/x' });
    expect(sh.calls.find((c) => c.name === 'signin_listen')!.args).toEqual({
      title: "You're signed in",
      text: 'Go back to Kolvex. You can close this tab.',
    });
    expect((await screen.findByRole('alert')).textContent).toContain(text);
  });

  it('opens nothing when the provider page is not allowed', async () => {
    const sh = shell();
    api.on('POST /v1/auth/start', { body: { url: 'https://evil.test/x' } });
    render(<SignInFlow purpose="signin" onDone={() => {}} onBack={() => {}} />);
    fireEvent.click(button('Continue with Microsoft'));
    expect((await screen.findByRole('alert')).textContent).toContain("This isn't available right now.");
    expect(sh.names()).not.toContain('plugin:opener|open_url');
  });
});

describe('SignInScreen', () => {
  beforeEach(() => navStore.setState(initialNav()));

  function browserSignIn() {
    shell()
      .answer('signin_code', 'code')
      .answer('computer_name', 'Mac');
    api
      .on('POST /v1/auth/start', { body: { url: 'https://accounts.google.com/x' } })
      .on('POST /v1/auth/claim', { body: { email: 'ann@mail.org' } })
      .on('GET /v1/restore/check', { body: { done: true } })
      .on('GET /v1/usage', { body: { signedIn: true, account: { via: { p: 'google', m: 'an•••@mail.org' }, ids: [] } } })
      .on('GET /v1/family', { status: 404 });
    render(<SignInScreen pollMs={5} />);
    fireEvent.click(button('Continue with Google'));
  }

  it.each([
    ['home', null, 'Back to Home'],
    ['the family code', 'ABCD2345', 'Back to the family code'],
  ])('after signing in offers the way back to %s', async (_n, join, label) => {
    navStore.setState({ familyJoin: join });
    browserSignIn();
    expect(await screen.findByText("You're signed in")).toBeTruthy();
    expect(button(label)).toBeTruthy();
    expect([localStorage.getItem('kolvex.signedin'), accountStore.getState().account?.via?.m]).toEqual(['1', 'an•••@mail.org']);
  });

  it('goes straight back to a join waiting for the sign-in', async () => {
    navStore.setState({ familyJoin: 'ABCD2345', familyJoinRetry: true });
    browserSignIn();
    await waitFor(() => expect(navStore.getState().screen).toBe('family'));
    expect(navStore.getState().familyAsk).toBe('join');
  });
});
