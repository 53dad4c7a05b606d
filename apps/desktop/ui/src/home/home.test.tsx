import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { healthStore, type AreaHealth } from '../checks/health';
import { t } from '../i18n';
import { resetDrafts } from '../store/drafts';
import { initialNav, navStore } from '../store/nav';
import { HomeScreen } from './HomeScreen';
import { fittingItems, homeTileStatus, homeView, statusLine, tipPosition } from './model';

const NOW = new Date(2026, 11, 16, 15, 0).getTime();
const DAY = 86_400_000;
const area = (state: AreaHealth['state'], extra: Partial<AreaHealth> = {}): AreaHealth => ({ state, at: NOW - DAY, ...extra });

describe('home view', () => {
  it.each([
    ['no check', {}, null, 'home.title', [], 0, false],
    ['31 days old with areas', { disk: area('bad') }, { at: NOW - 31 * DAY, found: 3, important: 2 }, 'home.title', [], 0, false],
    ['recent, nothing known: tips and important count', {}, { at: NOW - DAY, found: 3, important: 1 }, 'home.hero.bad_title', [], 3, true],
    ['recent, nothing known, nothing important', {}, { at: NOW - DAY, found: 2, important: 0 }, 'home.hero.ok_title', [], 2, false],
    [
      'bad before warn, fresh first',
      { disk: area('warn'), slow: area('warn', { fresh: true }), backup: area('bad'), fixes: area('bad') },
      { at: NOW - DAY, found: 5 },
      'home.hero.bad_title',
      ['backup', 'slow', 'disk'],
      0,
      true,
    ],
    ['known and only warnings', { print: area('warn') }, { at: NOW - DAY, found: 1, important: 1 }, 'home.hero.ok_title', ['print'], 0, false],
    ['areas older than a month are unknown', { disk: area('bad', { at: NOW - 31 * DAY }) }, { at: NOW - DAY, found: 4 }, 'home.hero.ok_title', [], 4, false],
  ] as const)('%s', (_, areas, last, title, ids, tips, bad) => {
    const v = homeView(areas as Record<string, AreaHealth>, last, NOW);
    expect([v.title, v.items.map((i) => i.id), v.tips, v.bad]).toEqual([title, ids, tips, bad]);
  });

  it('the lead follows the check and the tips', () => {
    expect(homeView({}, null, NOW).lead).toBe(t('home.lead'));
    expect(homeView({}, { at: NOW - 31 * DAY, found: 2 }, NOW).lead).toBe(t('home.lead'));
    expect(homeView({}, { at: NOW, found: 2 }, NOW).lead).toBe(t('home.hero.tips_lead', { count: 2 }));
    expect(homeView({ disk: area('ok') }, { at: NOW, found: 2 }, NOW).lead).toBe(t('home.hero.ok_lead'));
    expect(homeView({ disk: area('warn') }, { at: NOW, found: 2 }, NOW).lead).toBeNull();
  });

  it.each([
    ['fixes', {}, 'tool'],
    ['print', {}, 'tool'],
    ['print', { print: area('ok') }, 'tool'],
    ['sound', { sound: area('warn') }, 'warn'],
    ['health', {}, 'unknown'],
    ['backup', { backup: area('bad') }, 'bad'],
  ] as const)('tile %s with %j is %s', (id, areas, status) => {
    expect(homeTileStatus(areas as Record<string, AreaHealth>, id, NOW)).toBe(status);
  });

  it('says the time today and the day otherwise', () => {
    expect(statusLine(null, NOW, 'en')).toBe(t('home.status.never'));
    expect(statusLine({ at: NOW - 3_600_000, found: 0 }, NOW, 'en')).toBe(t('home.hero.checked', { when: '2:00 PM' }));
    expect(statusLine({ at: NOW - DAY, found: 0 }, NOW, 'en')).toBe(t('home.hero.checked_day', { when: '3:00 PM', day: 'December 15' }));
  });
});

describe('layout helpers', () => {
  it.each([
    [[40, 80, 120], 200, 3],
    [[40, 80, 120, 160, 200, 240], 200, 4],
    [[40, 80, 190, 230], 200, 2],
    [[300], 200, 1],
    [[], 200, 0],
  ])('items ending at %j in %i px: %i shown', (bottoms, room, n) => {
    expect(fittingItems(bottoms, room)).toBe(n);
  });

  it.each([
    [{ left: 100, top: 100, bottom: 150 }, { left: 112, top: 156 }],
    [{ left: 900, top: 100, bottom: 150 }, { left: 712, top: 156 }],
    [{ left: 0, top: 700, bottom: 750 }, { left: 12, top: 614 }],
  ])('tip for tile %j', (tile, pos) => {
    expect(tipPosition(tile, { width: 280, height: 80 }, { width: 1000, height: 800 })).toEqual(pos);
  });
});

describe('home screen', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
    navStore.setState(initialNav());
    healthStore.getState().set({ areas: {} });
    resetDrafts();
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ['internet', 'network', null, null],
    ['disk', 'topic', 'disk', null],
    ['print', 'repair', null, 'print'],
    ['fixes', 'repair', null, 'fixes'],
  ])('the %s tile opens %s', (id, screenName, topic, focus) => {
    healthStore.getState().set({ areas: { [id]: area('warn', { fresh: true }) } });
    render(<HomeScreen />);
    const tile = screen.getAllByRole('button', { name: new RegExp(t(`home.tiles.${id}.title`)) }).find((b) => b.classList.contains('tile'))!;
    fireEvent.click(tile);
    const s = navStore.getState();
    expect([s.screen, s.topic, s.repairFocus]).toEqual([screenName, topic, focus]);
    expect(healthStore.getState().areas[id].fresh).toBe(id === 'fixes');
  });

  it('shows a tile tip only after the pointer stays a moment', () => {
    render(<HomeScreen />);
    const tile = screen.getAllByRole('button').find((b) => b.textContent?.includes(t('home.tiles.backup.title')))!;
    fireEvent.pointerEnter(tile);
    act(() => void vi.advanceTimersByTime(400));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => void vi.advanceTimersByTime(60));
    expect(screen.getByRole('tooltip').textContent).toBe(t('home.tiles.backup.body'));
    fireEvent.pointerLeave(tile);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('lists problems in the hero and sends a question to the assistant', async () => {
    navStore.setState({ lastCheck: { at: NOW - DAY, found: 2 } });
    healthStore.getState().set({ areas: { backup: area('bad', { say: 'home.area.bad' }) } });
    render(<HomeScreen />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(t('home.hero.bad_title'));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'why so slow' } });
    fireEvent.submit(screen.getByRole('textbox').closest('form')!);
    // Handed over once the assistant's part of the page is read.
    await vi.waitFor(() => expect([navStore.getState().screen, navStore.getState().draft]).toEqual(['assistant', 'why so slow']), { timeout: 15_000 });
  });

  it('keeps a question typed and left until it is sent', async () => {
    const first = render(<HomeScreen />);
    fireEvent.change(screen.getByRole('textbox', { name: 'Your question' }), { target: { value: 'the mouse is sl' } });
    first.unmount();
    const second = render(<HomeScreen />);
    const box = screen.getByRole('textbox', { name: 'Your question' }) as HTMLInputElement;
    expect(box.value).toBe('the mouse is sl');
    fireEvent.change(box, { target: { value: 'the mouse is slow' } });
    fireEvent.submit(box.closest('form')!);
    await vi.waitFor(() => expect(navStore.getState().draft).toBe('the mouse is slow'), { timeout: 15_000 });
    second.unmount();
    render(<HomeScreen />);
    expect((screen.getByRole('textbox', { name: 'Your question' }) as HTMLInputElement).value).toBe('');
  });
});
