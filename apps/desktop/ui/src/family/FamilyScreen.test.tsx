import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell } from '../test/fakeBridge';
import { FakeApi } from '../api/fakeApi';
import { LICENSE_KEY, resetOriginsForTests, setOriginsForTests } from '../api/client';
import { reloadAccount, accountStore } from '../account/account';
import { initialNav, navStore } from '../store/nav';
import { prefsStore, reloadPrefs } from '../store/prefs';
import { familyListStore, type FamilyComputer, type HelpRequest } from './family';
import { FamilyScreen, firstPane } from './FamilyScreen';
import { familyOutbox, resetFamilyOutbox } from './outbox';
import { resetDrafts } from '../store/drafts';
import { startFamilyBackground } from './background';

let api: FakeApi;
beforeEach(() => {
  setOriginsForTests('https://api.test', 'https://site.test');
  localStorage.setItem(LICENSE_KEY, 'k');
  reloadAccount();
  reloadPrefs();
  navStore.setState(initialNav());
  familyListStore.setState({ list: undefined });
  resetFamilyOutbox();
  resetDrafts();
  document.getElementById('kolvex-announcer')?.remove();
  api = new FakeApi().install();
  installShell().answer('device_id', null).answer('computer_name', 'Ann’s Mac');
});
afterEach(() => resetOriginsForTests());

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const HOUR = 3_600_000;
const iso = (msAgo: number) => new Date(Date.now() - msAgo).toISOString();
/** What the page's polite live region says once it has said something. */
const announced = async (text: string) => waitFor(() => expect(document.getElementById('kolvex-announcer')?.textContent).toBe(text));
const inPane = () => document.activeElement?.closest('.family-pane') !== null && document.activeElement !== null;
/**
 * Holds every POST to the product API until `release`, which lets them all
 * through and waits until nothing the family screen sent is on its way.
 */
function holdPosts() {
  const answered = api.sent;
  const held: (() => void)[] = [];
  const through = globalThis.fetch;
  vi.stubGlobal('fetch', (url: string, init: RequestInit = {}) =>
    init.method === 'POST' ? new Promise<Response>((r) => held.push(() => r(through(url, init)))) : through(url, init),
  );
  return {
    posts: () => answered.filter((r) => r.method === 'POST').map((r) => [r.path, r.body]),
    release: async () => {
      await act(async () => held.splice(0).forEach((go) => go()));
      await waitFor(() => expect(familyOutbox.getState().busy).toEqual([]));
    },
  };
}

/** Leaves Family and comes back `times` times, pressing what `press` presses each time it is back. */
async function leaveAndReturn(times: number, press: () => Promise<void> | void) {
  for (let i = 0; i < times; i++) {
    const view = render(<FamilyScreen />);
    await press();
    view.unmount();
  }
}

/** Everything the page's live region says from now on, in order. */
function hearing() {
  const texts: string[] = [];
  const observer = new MutationObserver(() => {
    const text = document.getElementById('kolvex-announcer')?.textContent ?? '';
    if (text !== '' && texts.at(-1) !== text) texts.push(text);
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  return { texts, stop: () => observer.disconnect() };
}
const pc = (id: string, extra: Partial<FamilyComputer> = {}): FamilyComputer => ({ id, here: false, status: null, suggestions: [], help: [], ...extra });

describe('without a family', () => {
  it('offers the code cards; a code that needs signing in leads there and is kept', async () => {
    api.on('GET /v1/family', { status: 404 }).on('POST /v1/family/join', { status: 401 });
    render(<FamilyScreen />);
    expect(await screen.findByText('Got a code from your family?')).toBeTruthy();
    expect(screen.getByText('Add a family member\'s computer')).toBeTruthy();
    expect((button('Join') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Family code'), { target: { value: 'abcd-2345' } });
    expect((screen.getByLabelText('Family code') as HTMLInputElement).value).toBe('ABCD-2345');
    fireEvent.click(button('Join'));
    expect((await screen.findByRole('alert')).textContent).toContain('To join, sign in on this computer first.');
    fireEvent.click(screen.getAllByRole('button', { name: 'Sign in' })[0]);
    expect([navStore.getState().screen, navStore.getState().familyJoin, navStore.getState().familyJoinRetry]).toEqual(['signin', 'ABCD2345', true]);
  });

  it('keeps a code typed and left, and takes a code a link brings in its place', async () => {
    api.on('GET /v1/family', { status: 404 });
    const stop = startFamilyBackground();
    try {
      const first = render(<FamilyScreen />);
      fireEvent.change(await screen.findByLabelText('Family code'), { target: { value: 'abcd-23' } });
      first.unmount();
      render(<FamilyScreen />);
      const field = (await screen.findByLabelText('Family code')) as HTMLInputElement;
      expect(field.value).toBe('ABCD-23');
      // Emptied on purpose, it stays empty.
      fireEvent.change(field, { target: { value: '' } });
      act(() => navStore.setState({ familyJoin: 'EFGH2345' }));
      expect(field.value).toBe('EFGH-2345');
    } finally {
      stop();
    }
  });

  it('joins at once when back from signing in, sharing under the computer name', async () => {
    navStore.setState({ familyJoin: 'ABCD2345', familyJoinRetry: true, report: { findings: [], demo: false } });
    api
      .on('GET /v1/family', { status: 404 })
      .on('POST /v1/family/join', { status: 204 })
      .on('GET /v1/usage', { body: {} })
      .on('POST /v1/family/report', { status: 204 });
    render(<FamilyScreen />);
    await waitFor(() => expect(api.paths()).toContain('POST /v1/family/report'));
    expect(api.last('POST /v1/family/join')!.body).toEqual({ code: 'ABCD-2345' });
    expect(api.last('POST /v1/family/report')!.body).toEqual({ name: 'Ann’s Mac', findings: [] });
    expect([navStore.getState().familyJoin, navStore.getState().familyJoinRetry, prefsStore.getState().familyShare]).toEqual([null, false, true]);
  });

  it('asks a signed-out owner to sign in before getting a code, and shows a code once there is one', async () => {
    localStorage.setItem('kolvex.signedin', '0');
    reloadAccount();
    api.on('GET /v1/family', { status: 404 }).on('POST /v1/family/invite', { body: { code: 'ABCD2345', expires: '2026-12-17T12:00:00Z' } });
    render(<FamilyScreen />);
    expect(await screen.findByText('A family code belongs to your account: sign in on this computer first.')).toBeTruthy();
    accountStore.setState({ signedIn: true });
    fireEvent.click(await screen.findByRole('button', { name: 'Get a link' }));
    expect(await screen.findByText('ABCD-2345')).toBeTruthy();
    expect(screen.getByText(/^Works once, until .+\.$/)).toBeTruthy();
  });
});

describe('code cards on a slow connection', () => {
  it('send a join and a code request once however often the owner leaves and comes back, and show their answers on return', async () => {
    api
      .on('GET /v1/family', { status: 404 })
      .on('POST /v1/family/join', { status: 404 })
      .on('POST /v1/family/invite', { body: { code: 'EFGH2345', expires: '2026-12-17T12:00:00Z' } });
    const { posts, release } = holdPosts();
    const disabled = (name: string) => (button(name) as HTMLButtonElement).disabled;
    await leaveAndReturn(3, async () => {
      const field = (await screen.findByLabelText('Family code')) as HTMLInputElement;
      if (field.value === '') fireEvent.change(field, { target: { value: 'ABCD-2345' } });
      fireEvent.click(button('Join'));
      fireEvent.click(button('Get a link'));
      expect([disabled('Join'), disabled('Get a link')]).toEqual([true, true]);
    });
    await release();
    expect(posts()).toEqual([
      ['/v1/family/join', { code: 'ABCD-2345' }],
      ['/v1/family/invite', {}],
    ]);
    // Back once more: both answers show, once.
    const back = render(<FamilyScreen />);
    expect((await screen.findByRole('alert')).textContent).toBe("This code doesn't work. It may have expired or been used already: ask for a new one.");
    expect(screen.getByText('EFGH-2345')).toBeTruthy();
    back.unmount();
    render(<FamilyScreen />);
    await screen.findByLabelText('Family code');
    expect([screen.queryByRole('alert'), screen.queryByText('EFGH-2345')]).toEqual([null, null]);
  });

  it('leave the family once however often the owner leaves and comes back, and show a failure on return', async () => {
    navStore.setState({ familyAsk: 'here' });
    api.on('GET /v1/family', { body: { computers: [pc('me', { here: true, joined: true }), pc('dad')] } }).on('POST /v1/family/leave', { status: 503 });
    const { posts, release } = holdPosts();
    await leaveAndReturn(3, async () => {
      const leave = await screen.findByRole('button', { name: 'Leave the family' });
      if (leave.hasAttribute('disabled')) return;
      fireEvent.click(leave);
      fireEvent.click(screen.getAllByRole('button', { name: 'Leave the family' }).at(-1)!);
    });
    await release();
    expect(posts()).toEqual([['/v1/family/leave', {}]]);
    render(<FamilyScreen />);
    expect((await screen.findByRole('alert')).textContent).toBe("Couldn't leave. Check the internet and try again.");
  });
});

describe('with a family', () => {
  const family = () => [
    pc('me', { here: true, joined: true }),
    pc('dad', { status: { name: 'Dad', checkedAt: iso(HOUR), findings: [] } }),
    pc('gran', {
      status: {
        name: 'Gran',
        checkedAt: iso(4 * 24 * HOUR),
        findings: [
          { id: 'junk_files', severity: 'suggestion', recipe: 'free_disk_space', args: { clean_bytes: 2e9 } },
          { id: 'restart_needed', severity: 'slows_pc', recipe: null, args: { days: 9 } },
          { id: 'updates_old', severity: 'security', recipe: 'update_apps', args: { count: 2 } },
        ],
      },
      suggestions: [{ id: 's1', from: 'me', finding: 'updates_old', recipe: 'update_apps', at: iso(HOUR), state: 'declined' }],
    }),
  ];

  it('chooses the first pane from what was asked, then a computer worth a look', () => {
    const list = family();
    list[2].status!.checkedAt = iso(HOUR);
    expect([firstPane(list, null), firstPane(list, 'here'), firstPane(list, 'nobody'), firstPane(list, 'dad'), firstPane([list[0]], null)]).toEqual([
      'gran',
      'here',
      'gran',
      'dad',
      'add',
    ]);
  });

  it.each([
    ['this computer\'s pane', 'here', [] as HelpRequest[]],
    ['a request still waiting', 'ask', [{ id: 'h3', state: 'open', text: 'Sound is gone', by: null, finding: null }] as HelpRequest[]],
  ])('"Ask family for help" from %s puts focus on the form\'s chosen answer, not the pane', async (_, pane, help) => {
    navStore.setState({ familyAsk: pane });
    const list = family();
    list[0].help = help;
    api.on('GET /v1/family', { body: { computers: list } });
    render(<FamilyScreen />);
    fireEvent.click(await screen.findByRole('button', { name: 'Ask family for help' }));
    const chosen = await screen.findByRole('radio', { name: 'Something else' });
    expect([document.activeElement, (chosen as HTMLInputElement).checked]).toEqual([chosen, true]);
  });

  it('opens the pane a deep link asks for while the screen is open', async () => {
    api.on('GET /v1/family', { body: { computers: family() } });
    render(<FamilyScreen />);
    await screen.findByRole('navigation', { name: "Your family's computers" });
    act(() => navStore.setState({ familyJoin: 'ABCD2345', familyAsk: 'join' }));
    expect((screen.getByLabelText('Family code') as HTMLInputElement).value).toBe('ABCD-2345');
  });

  it('shows a stale computer and suggests a fix for it', async () => {
    navStore.setState({ familyAsk: 'gran' });
    api.on('GET /v1/family', { body: { computers: family() } }).on('POST /v1/family/suggest', { status: 204 });
    render(<FamilyScreen />);
    expect(await screen.findByText('Not checked for 4 days. What\'s below may be out of date.')).toBeTruthy();
    const nav = screen.getByRole('navigation', { name: "Your family's computers" });
    expect(within(nav).getAllByRole('button').map((b) => b.textContent)).toEqual([
      'DadAll fine',
      'GranNot checked for 4 days',
      'This computerNot shared',
      'Add a computer',
    ]);
    expect(screen.getByText('This one is done by hand there')).toBeTruthy();
    expect(screen.getByText('They said not now')).toBeTruthy();
    const suggest = screen.getAllByRole('button', { name: 'Suggest this fix' });
    expect(suggest).toHaveLength(2);
    fireEvent.click(suggest[0]);
    expect(await screen.findByText('Suggested, waiting for an answer')).toBeTruthy();
    expect(api.last('POST /v1/family/suggest')!.body).toEqual({ to: 'gran', finding: 'junk_files' });
  });

  it('answers a help request, naming the computer that asked', async () => {
    const list = family();
    list[1].help = [{ id: 'h1', state: 'open', text: 'The printer stopped', by: null, finding: null }];
    navStore.setState({ familyAsk: 'dad' });
    api.on('GET /v1/family', { body: { computers: list } }).on('POST /v1/family/help_answer', { status: 500 });
    render(<FamilyScreen />);
    expect(await screen.findByText('The printer stopped')).toBeTruthy();
    fireEvent.click(button("I'll call"));
    expect((await screen.findByRole('alert')).textContent).toBe("Couldn't tell them you'll call. Check the internet and try again.");
    expect(api.last('POST /v1/family/help_answer')!.body).toEqual({ to: 'dad', id: 'h1', state: 'call' });
  });

  it('sends a help answer, a suggestion and a help request once however often the owner leaves and comes back meanwhile', async () => {
    const list = family();
    list[1].help = [{ id: 'h1', state: 'open', text: 'The printer stopped', by: null, finding: null }];
    api
      .on('GET /v1/family', { body: { computers: list } })
      .on('POST /v1/family/help_answer', { status: 204 })
      .on('POST /v1/family/suggest', { status: 204 })
      .on('POST /v1/family/help', { status: 204 });
    const { posts, release } = holdPosts();
    const visit = async (ask: string, press: () => Promise<void>) => {
      for (let i = 0; i < 3; i++) {
        navStore.setState({ familyAsk: ask });
        const view = render(<FamilyScreen />);
        await screen.findByRole('navigation', { name: "Your family's computers" });
        await press();
        view.unmount();
      }
    };

    await visit('dad', async () => {
      const call = await screen.findByRole('button', { name: "I'll call" });
      fireEvent.click(call);
      fireEvent.click(button('Sorted'));
    });
    await release();
    await visit('gran', async () => {
      const suggest = screen.queryAllByRole('button', { name: 'Suggest this fix' });
      if (suggest.length > 0) fireEvent.click(suggest[0]);
      else expect(screen.getByText('Suggested, waiting for an answer')).toBeTruthy();
    });
    await release();
    await visit('ask', async () => {
      const printer = screen.queryByRole('radio', { name: 'Printer' });
      if (printer) {
        fireEvent.click(printer);
        fireEvent.click(button('Send'));
      }
    });
    await release();
    expect(posts()).toEqual([
      ['/v1/family/help_answer', { to: 'dad', id: 'h1', state: 'call' }],
      ['/v1/family/suggest', { to: 'gran', finding: 'junk_files' }],
      ['/v1/family/help', { finding: 'topic:print', text: '' }],
    ]);
    // Back once more: what went out shows as sent, and the help request's answer shows once.
    navStore.setState({ familyAsk: 'gran' });
    const gran = render(<FamilyScreen />);
    expect((await screen.findAllByText('Suggested, waiting for an answer')).length).toBeGreaterThan(0);
    gran.unmount();
    navStore.setState({ familyAsk: 'ask' });
    const ask = render(<FamilyScreen />);
    expect(await screen.findByText("Sent. They'll see it in Kolvex.", { selector: '.family-pane *' })).toBeTruthy();
    ask.unmount();
    navStore.setState({ familyAsk: 'ask' });
    render(<FamilyScreen />);
    await screen.findByRole('radio', { name: 'Printer' });
    expect(screen.queryByText("Sent. They'll see it in Kolvex.", { selector: '.family-pane *' })).toBeNull();
  });

  it('keeps the help request being written across leaving and a failed send, so trying again needs no retyping', async () => {
    navStore.setState({ familyAsk: 'ask' });
    api.on('GET /v1/family', { body: { computers: family() } }).on('POST /v1/family/help', { status: 500 });
    const first = render(<FamilyScreen />);
    fireEvent.click(await screen.findByRole('radio', { name: 'Printer' }));
    fireEvent.change(screen.getByLabelText('What happened?'), { target: { value: 'It prints blank pages' } });
    first.unmount();
    const second = render(<FamilyScreen />);
    expect(((await screen.findByLabelText('What happened?')) as HTMLTextAreaElement).value).toBe('It prints blank pages');
    expect((screen.getByRole('radio', { name: 'Printer' }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(button('Send'));
    expect((await screen.findByRole('alert')).textContent).toBe("Couldn't send. Check the internet and try again later.");
    second.unmount();
    render(<FamilyScreen />);
    expect(((await screen.findByLabelText('What happened?')) as HTMLTextAreaElement).value).toBe('It prints blank pages');
    api.on('POST /v1/family/help', { status: 204 });
    fireEvent.click(button('Send'));
    // Focus goes to the line that says it went out.
    await waitFor(() => expect(document.activeElement?.textContent).toBe("Sent. They'll see it in Kolvex."));
    expect(api.sent.filter((r) => r.path === '/v1/family/help').map((r) => r.body)).toEqual([
      { finding: 'topic:print', text: 'It prints blank pages' },
      { finding: 'topic:print', text: 'It prints blank pages' },
    ]);
    expect((screen.getByLabelText('What happened?') as HTMLTextAreaElement).value).toBe('');
    expect(inPane()).toBe(true);
  });

  it('shows a failed "It\'s sorted", and says a sorted one with focus kept in the pane', async () => {
    let state: HelpRequest['state'] = 'open';
    const list = () => {
      const l = family();
      l[0].help = [{ id: 'h9', state, text: 'Sound is gone', by: null, finding: null }];
      return l;
    };
    navStore.setState({ familyAsk: 'ask' });
    api.on('GET /v1/family', () => ({ body: { computers: list() } })).on('POST /v1/family/help_answer', { status: 500 });
    render(<FamilyScreen />);
    expect(await screen.findByText('Waiting for an answer.')).toBeTruthy();
    fireEvent.click(button("It's sorted"));
    expect((await screen.findByRole('alert')).textContent).toBe("Couldn't mark it as sorted. Check the internet and try again.");
    api.on('POST /v1/family/help_answer', (req) => {
      state = (req.body as { state: HelpRequest['state'] }).state;
      return { status: 204 };
    });
    fireEvent.click(button("It's sorted"));
    await announced('Marked as sorted.');
    expect(screen.queryByRole('alert')).toBeNull();
    // The form to ask again took the button's place; focus is on its first choice.
    await waitFor(() => expect(document.activeElement).toBe(screen.getAllByRole('radio')[0]));
    expect(api.last('POST /v1/family/help_answer')!.body).toEqual({ id: 'h9', state: 'closed' });
  });

  it('a help answer and a suggestion that went out are heard once: focus goes to the line that says so, and nothing else says it', async () => {
    let help: HelpRequest['state'] = 'open';
    let suggested = false;
    const list = () => {
      const l = family();
      l[2].help = [{ id: 'h1', state: help, text: 'The printer stopped', by: null, finding: null }];
      if (suggested) l[2].suggestions.push({ id: 's2', from: 'me', finding: 'junk_files', recipe: 'free_disk_space', at: iso(0), state: 'waiting' });
      return l;
    };
    navStore.setState({ familyAsk: 'gran' });
    api
      .on('GET /v1/family', () => ({ body: { computers: list() } }))
      .on('POST /v1/family/help_answer', (req) => ((help = (req.body as { state: HelpRequest['state'] }).state), { status: 204 }))
      .on('POST /v1/family/suggest', () => ((suggested = true), { status: 204 }));
    const said = hearing();
    try {
      render(<FamilyScreen />);
      fireEvent.click(await screen.findByRole('button', { name: "I'll call" }));
      await waitFor(() => expect(document.activeElement?.textContent).toBe("You said you'll call."));
      // With the help request answered, the findings show again.
      fireEvent.click(screen.getAllByRole('button', { name: 'Suggest this fix' })[0]);
      await waitFor(() => expect(document.activeElement?.textContent).toBe('Suggested, waiting for an answer'));
      expect(inPane()).toBe(true);
      // "Sorted" leaves no line in its place, so it is said: whatever was said before it has been said by then.
      fireEvent.click(button('Sorted'));
      await announced('Marked as sorted.');
      expect(said.texts).toEqual(['Marked as sorted.']);
    } finally {
      said.stop();
    }
  });

  it('asks the family for help and says when too many requests wait', async () => {
    navStore.setState({ familyAsk: 'ask' });
    api.on('GET /v1/family', { body: { computers: family() } }).on('POST /v1/family/help', { status: 429 });
    render(<FamilyScreen />);
    expect(await screen.findByText('Goes to: Dad, Gran. They see it for 3 days.')).toBeTruthy();
    expect(screen.getAllByRole('radio')).toHaveLength(6);
    expect((button('Send') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: 'Printer' }));
    fireEvent.click(button('Send'));
    expect((await screen.findByRole('alert')).textContent).toBe('3 requests are already waiting. Close one first.');
    expect(api.last('POST /v1/family/help')!.body).toEqual({ finding: 'topic:print', text: '' });
  });

  it('leaves a family joined by code after asking, and says when that fails', async () => {
    navStore.setState({ familyAsk: 'here' });
    api.on('GET /v1/family', { body: { computers: family() } }).on('POST /v1/family/leave', { status: 503 });
    render(<FamilyScreen />);
    fireEvent.click(await screen.findByRole('button', { name: 'Leave the family' }));
    expect(screen.getByText('Leave the family? They will no longer see this computer.')).toBeTruthy();
    fireEvent.click(button('Leave the family'));
    expect((await screen.findByRole('alert')).textContent).toBe("Couldn't leave. Check the internet and try again.");
  });

  it.each([
    ['joining', false, 'You joined your family', () => document.activeElement?.textContent?.startsWith('Dad')],
    ['leaving', true, 'You left the family.', () => document.activeElement?.textContent === 'Got a code from your family?'],
  ])('says %s once it went through, with focus where the owner goes on, not at the top', async (_, before, said, focusedRight) => {
    let inFamily = before;
    navStore.setState({ familyAsk: before ? 'here' : null, report: { findings: [], demo: false } });
    api
      .on('GET /v1/family', () => (inFamily ? { body: { computers: family() } } : { status: 404 }))
      .on('POST /v1/family/join', () => ((inFamily = true), { status: 204 }))
      .on('POST /v1/family/leave', () => ((inFamily = false), { status: 204 }))
      .on('GET /v1/usage', { body: {} })
      .on('POST /v1/family/report', { status: 204 });
    const heard = hearing();
    try {
      render(<FamilyScreen />);
      if (before) {
        fireEvent.click(await screen.findByRole('button', { name: 'Leave the family' }));
        const yes = screen.getAllByRole('button', { name: 'Leave the family' }).at(-1)!;
        yes.focus();
        fireEvent.click(yes);
      } else {
        fireEvent.change(await screen.findByLabelText('Family code'), { target: { value: 'ABCD-2345' } });
        button('Join').focus();
        fireEvent.click(button('Join'));
      }
      await announced(said);
      expect([focusedRight(), heard.texts]).toEqual([true, [said]]);
    } finally {
      heard.stop();
    }
  });

  it('stops sharing when the switch goes off', async () => {
    prefsStore.getState().set({ familyShare: true, familyName: 'Mine' });
    navStore.setState({ familyAsk: 'here' });
    api.on('GET /v1/family', { body: { computers: family() } }).on('POST /v1/family/stop', { status: 204 });
    render(<FamilyScreen />);
    fireEvent.click(await screen.findByRole('switch', { name: "Let my family see this computer's check" }));
    await waitFor(() => expect(api.paths()).toContain('POST /v1/family/stop'));
    expect(prefsStore.getState().familyShare).toBe(false);
  });
});
