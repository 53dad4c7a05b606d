import { act, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { sampleTopic } from '../bridge/sample';
import { applyChoices, choicesStore } from '../checks/choices';
import { installShell, type FakeShell } from '../test/fakeBridge';
import { initialNav, navStore } from '../store/nav';
import { prefsStore, reloadPrefs } from '../store/prefs';
import { AdwareSection, installedWhen, profilesShown, siteHost } from './AdwareSection';
import { t } from '../i18n';
import { DiskBar, DiskSection, defaultChosen, offeredKinds, setDiskSideCards } from './DiskSection';
import en from '../i18n/locales/en.json';
import { SlowSection } from './SlowSection';

const okReply = { outcomes: [{ finding_id: 'x', recipe_id: 'y', entry_id: 1, ok: true, changed: [], undoable: true, freed_bytes: null, checked: true, still_there: false, not_done: [] }], restore_point: false };

let shell: FakeShell;
beforeEach(() => {
  reloadPrefs();
  navStore.setState(initialNav());
  choicesStore.getState().set({ ignored: [], keep: [], restartLater: null });
  shell = installShell().answer('apply_fixes', okReply).answer('running_browsers', []);
});

const sent = () => shell.calls.filter((c) => c.name === 'apply_fixes').map((c) => c.args.fixes);
const click = (name: string | RegExp) => act(async () => screen.getByRole('button', { name }).click());

describe('disk section', () => {
  it.each([
    [99_999_999, [], []],
    [100_000_000, ['user_temp', 'recycle_bin', 'previous_windows'], ['user_temp']],
  ])('cleanable kinds totalling %i', (total, offered, chosen) => {
    const third = Math.floor(total / 3);
    const kinds = offeredKinds([
      ['user_temp', { bytes: total - 2 * third, files: 1 }],
      ['recycle_bin', { bytes: third, files: 1 }],
      ['previous_windows', { bytes: third, files: 1 }],
      ['crash_dumps', { bytes: 0, files: 0 }],
    ]);
    expect([kinds.map((k) => k.kind), defaultChosen(kinds)]).toEqual([offered, chosen]);
  });

  it('asks before cleaning and sends the chosen kinds with their bytes', async () => {
    render(<DiskSection report={sampleTopic('disk')} again={() => {}} />);
    await click(/^Free /);
    expect(sent()).toEqual([]);
    await click('Yes, clean up');
    expect(sent()).toEqual([[{ finding_id: 'disk_topic', recipe_id: 'free_disk_space', params: { areas: ['user_temp', 'browser_cache', 'crash_dumps', 'update_cache'], bytes: 3_700_000_000 } }]]);
    expect(navStore.getState().screen).toBe('done');
  });

  it('a failed fix keeps the choices and says nothing was changed', async () => {
    shell.answer('apply_fixes', () => Promise.reject('journal unavailable'));
    render(<DiskSection report={sampleTopic('disk')} again={() => {}} />);
    await click(/^Free /);
    await click('Yes, clean up');
    expect(screen.getByRole('alert').textContent).toBe('Something went wrong. Nothing was changed.');
    expect(navStore.getState().screen).toBe('home');
  });

  it('a side card opens alone under its own title with focus on its first row, and back returns to the section', async () => {
    setDiskSideCards({
      big: ({ compact, onOpen }) =>
        compact ? (
          <button onClick={onOpen}>Show the files</button>
        ) : (
          <ul className="kinds">
            <li>All the files</li>
            <li>One more</li>
          </ul>
        ),
    });
    render(<DiskSection report={sampleTopic('disk')} again={() => {}} />);
    screen.getByRole('button', { name: 'Show the files' }).focus();
    await click('Show the files');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(en.topic.disk.big.title);
    expect(document.activeElement).toBe(screen.getByText('All the files'));
    await click('Back');
    expect(screen.getByRole('heading', { level: 1, name: 'Space on disk C' })).toBeTruthy();
    setDiskSideCards({ big: null });
  });
});

describe('details', () => {
  it.each([
    ['disk', () => <DiskSection report={sampleTopic('disk')} again={() => {}} />, en.topic.disk.safe],
    ['slow', () => <SlowSection report={sampleTopic('slow')} again={() => {}} />, en.topic.slow.startup.hint],
  ])('the %s section keeps its details closed until asked', async (_, section, text) => {
    render(section());
    expect(screen.queryByText(text)).toBeNull();
    await click(en.details.toggle);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it.each([
    [0, en.topic.disk.legend.freeable],
    [2 * 1024 ** 3, `${en.topic.disk.legend.freeable} 2 GB`],
  ])('the disk bar with %i bytes to free', (freeable, legend) => {
    prefsStore.getState().set({ language: 'en' });
    render(<DiskBar total={500_000_000_000} free={100_000_000_000} freeable={freeable} />);
    const item = screen.getByText(en.topic.disk.legend.freeable, { exact: false }).closest('li')!;
    expect(item.textContent!.trim()).toBe(legend);
  });
});

describe('slow section', () => {
  it('marking an item as needed unchecks it, and the next check recounts without it', async () => {
    const report = sampleTopic('slow');
    render(<SlowSection report={report} again={() => {}} />);
    expect(screen.getByRole('button', { name: 'Turn off 5 apps at start-up' })).toBeTruthy();
    await act(async () => within(screen.getByText('Spotify').closest('li')!).getByRole('button', { name: 'I need it' }).click());
    expect(choicesStore.getState().keep).toEqual([report.startup[0].id]);
    await click('Turn off 4 apps at start-up');
    expect((sent()[0] as { params: { items: string[] } }[])[0].params.items).not.toContain(report.startup[0].id);
    // Five switchable items remain: not enough for the finding any more.
    expect(applyChoices(sampleTopic('slow')).findings.map((f) => f.id)).not.toContain('startup_many');
  });

  // The button pressed gives way to the rows it brings: focus goes to the
  // first of them, not to the top of the screen; folding goes back to "more".
  it.each([
    ['full', true, /^Show \d+ more$/, 4],
    ['compact', false, /^Show the list$/, 0],
  ])('in the %s form, opening the list puts focus on its first new row', async (_, full, opener, first) => {
    const report = sampleTopic('slow');
    const enabled = report.startup.filter((i) => i.enabled);
    render(<SlowSection report={report} again={full ? () => {} : undefined} />);
    await click(opener);
    const row = document.activeElement as HTMLElement;
    expect([row.tagName, within(row).queryByText(enabled[first].name) !== null]).toEqual(['LI', true]);
    if (!full) return;
    await click('Show fewer');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: opener }));
  });

  it('putting a restart off shows the fine form at once and remembers the uptime', async () => {
    render(<SlowSection report={sampleTopic('slow')} again={() => {}} />);
    await click('Not now');
    expect(choicesStore.getState().restartLater).toBe(21);
    expect(screen.getByText('Running for 21 days: no restart needed')).toBeTruthy();
  });
});

describe('adware section', () => {
  it.each([
    ['https://news.example.com', 'news.example.com'],
    ['https://a.example:8443/path', 'a.example'],
    ['[*.]example.org,*', '[*.]example.org'],
    ['http://b.example/x,y', 'b.example'],
  ])('site host of %s', (origin, host) => {
    expect(siteHost(origin)).toBe(host);
  });

  it.each([
    [0, 'installed today'],
    [1, 'installed yesterday'],
    [2, 'installed 2 days ago'],
  ])('an app installed %d days ago reads "%s"', (days, text) => {
    expect(installedWhen(days, t)).toBe(text);
  });

  it('a limited Safari profile lists all its extensions even when none is suspect', () => {
    const ext = { id: 'e1', name: 'Reader', enabled: true, from_store: true, all_sites: false, by_other_program: false };
    const safari = { browser: 'safari', extensions: [ext], search_host: null, profile: 'Default', notify_sites: [], limited: true };
    const report = { ...sampleTopic('adware'), browsers: [safari], findings: [] };
    expect(profilesShown(report, true).shown).toEqual([safari]);
    render(<AdwareSection report={report} again={() => {}} />);
    expect(screen.getByText('Reader')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Let Kolvex look at Safari' })).toBeTruthy();
  });

  it('blocking sites of a running browser sends nothing and names the browser', async () => {
    shell.answer('running_browsers', ['chrome']);
    render(<AdwareSection report={sampleTopic('adware')} again={() => {}} />);
    const notify = screen.getByRole('heading', { name: 'Websites that show notifications' }).closest('section')!;
    await act(async () => within(notify).getByRole('button', { name: 'Turn off 2 sites' }).click());
    expect(sent()).toEqual([]);
    expect(within(notify).getByRole('alert').textContent).toBe('Close Chrome first, then try again.');
    shell.answer('running_browsers', []);
    await act(async () => within(notify).getByRole('button', { name: 'Try again' }).click());
    expect((sent()[0] as { recipe_id: string }[])[0].recipe_id).toBe('block_notifications');
  });

  // "Show the list" gives way to the list it opens: focus goes to its first row, not to the top of the screen.
  it.each([
    ['a browser', 'Chrome', 'Coupon Finder'],
    ['the notifying sites', 'Websites that show notifications', 'news.example.com'],
    ['the recent apps', 'Recently installed programs', 'PDF Master'],
  ])('showing the list of %s puts focus on its first row', async (_, card, first) => {
    render(<AdwareSection report={sampleTopic('adware')} again={() => {}} />);
    const opener = within(screen.getByRole('heading', { name: new RegExp(card) }).closest('section')!).getByRole('button', { name: 'Show the list' });
    opener.focus();
    await act(async () => opener.click());
    const row = document.activeElement as HTMLElement;
    expect([row.tagName, row.textContent?.startsWith(first)]).toEqual(['LI', true]);
  });

  it('turning off one extension counts only an ok outcome as done', async () => {
    shell.answer('apply_fixes', { outcomes: [{ ...okReply.outcomes[0], ok: false }], restore_point: false });
    render(<AdwareSection report={sampleTopic('adware')} again={() => {}} />);
    await click('Turn off Coupon Finder');
    expect(sent()).toEqual([[{ finding_id: 'browser_extensions', recipe_id: 'block_extensions', params: { items: ['chrome|kdhgfeiaombhjpcnnlhhamgljhdkoaip'] } }]]);
    expect(screen.getByRole('alert').textContent).toBe("Couldn't turn it off. Close the browser and try again.");
    expect(navStore.getState().screen).toBe('home');
  });

  it('a new program the owner knows is not asked about again', async () => {
    const { NewAppsCard } = await import('./common');
    const report = sampleTopic('all');
    const { unmount } = render(<NewAppsCard report={report} />);
    await click('I know it');
    expect(prefsStore.getState().knownApps).toEqual(['PDF Master']);
    unmount();
    const again = render(<NewAppsCard report={report} />);
    expect(again.container.textContent).toBe('');
  });
});
