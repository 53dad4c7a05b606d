import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installShell } from '../test/fakeBridge';
import { FakeApi } from '../api/fakeApi';
import { LICENSE_KEY, resetOriginsForTests, setOriginsForTests } from '../api/client';
import { initialNav, navStore } from '../store/nav';
import { prefsStore, reloadPrefs } from '../store/prefs';
import { familyIncomingStore } from './family';
import { FamilyOffer, IncomingSuggestionCard, OFFER_PAUSE_MS } from './offers';

let api: FakeApi;
beforeEach(() => {
  setOriginsForTests('https://api.test');
  localStorage.setItem(LICENSE_KEY, 'k');
  reloadPrefs();
  navStore.setState(initialNav());
  api = new FakeApi().install();
  installShell().answer('device_id', null);
});
afterEach(() => resetOriginsForTests());

describe('IncomingSuggestionCard', () => {
  it('shows the first suggestion with this computer’s numbers and declines it at once', async () => {
    api.on('POST /v1/family/answer', { status: 204 });
    const s = (id: string) => ({ id, from: 'dad', finding: 'updates_old', recipe: 'update_apps', at: '', state: 'waiting' as const });
    familyIncomingStore.setState({ incoming: [{ suggestion: s('s1'), who: null, args: { count: 3 } }, { suggestion: s('s2'), who: 'Dad', args: {} }] });
    render(<IncomingSuggestionCard />);
    expect(screen.getByText('Your family suggests a fix')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(screen.getByText('Dad suggests a fix')).toBeTruthy();
    await waitFor(() => expect(api.sent.map((r) => r.body)).toEqual([{ id: 's1', state: 'declined' }]));
    fireEvent.click(screen.getByRole('button', { name: 'Show me' }));
    expect([navStore.getState().screen, navStore.getState().topic]).toEqual(['topic', 'all']);
  });
});

describe('FamilyOffer', () => {
  it.each([
    ['shows and pauses for 60 days', false, 0, true, 1000 + OFFER_PAUSE_MS],
    ['stays hidden while sharing', true, 0, false, 0],
    ['stays hidden during the pause', false, 1001, false, 1001],
  ])('%s', (_n, share, until, shown, after) => {
    prefsStore.getState().set({ familyShare: share, familyOfferUntil: until });
    render(<FamilyOffer now={() => 1000} />);
    expect(screen.queryByText('Help someone close the same way?') !== null).toBe(shown);
    expect(prefsStore.getState().familyOfferUntil).toBe(after);
  });
});
