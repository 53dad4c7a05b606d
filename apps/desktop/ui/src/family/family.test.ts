import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell, type FakeShell } from '../test/fakeBridge';
import { FakeApi } from '../api/fakeApi';
import { LICENSE_KEY, resetOriginsForTests, setOriginsForTests } from '../api/client';
import { reloadPrefs, prefsStore } from '../store/prefs';
import { initialNav, navStore } from '../store/nav';
import { noticesStore } from '../frame/notices';
import {
  askHelp,
  createInvite,
  daysStale,
  displayName,
  familyFindings,
  familyIncomingStore,
  familyListStore,
  familyState,
  joinFamily,
  joinUrl,
  refreshFamily,
  refreshIncoming,
  type FamilyComputer,
} from './family';
import { startFamilyBackground } from './background';

const DAY = 86_400_000;
const NOW = Date.parse('2026-12-16T12:00:00Z');

let api: FakeApi;
let shell: FakeShell;
beforeEach(() => {
  setOriginsForTests('https://api.test', 'https://site.test');
  localStorage.setItem(LICENSE_KEY, 'k');
  reloadPrefs();
  navStore.setState(initialNav());
  familyListStore.setState({ list: undefined });
  familyIncomingStore.setState({ incoming: [] });
  api = new FakeApi().install();
  shell = installShell()
    .answer('device_id', null)
    .answer('computer_name', 'Ann’s MacBook Air')
    .answer('tray_attention', null)
    .answer('mac_notify', null)
    .answer('plugin:notification|is_permission_granted', false)
    .answer('plugin:notification|notify', null);
});
afterEach(() => resetOriginsForTests());

const computer = (id: string, extra: Partial<FamilyComputer> = {}): FamilyComputer => ({
  id,
  here: false,
  status: null,
  suggestions: [],
  help: [],
  ...extra,
});
const shared = (daysAgo: number, findings: FamilyComputer['status'] extends infer S ? (S extends { findings: infer F } ? F : never) : never = []) => ({
  name: 'Dad',
  checkedAt: new Date(NOW - daysAgo * DAY).toISOString(),
  findings,
});

describe('what is shared', () => {
  it('keeps only counts and short plain words of the first twenty findings', () => {
    const f = (id: string, args: Record<string, unknown>) => ({ id, severity: 'suggestion', recipe_id: 'r', args, title_key: 't' });
    const out = familyFindings([
      f('a', { names: 'Zoom, Teams', drive: 'Macintosh HD', free_gb: 9, days: Infinity, host: 'example.com', count: '3' }),
      f('b', { clean_bytes: 1e9, drive: 'C', items: ['x'], host: 'x'.repeat(61) }),
      f('c', { host: 'Anns-MacBook-Pro.local' }),
      ...Array.from({ length: 18 }, (_, i) => f(`n${i}`, {})),
    ]);
    expect(out.slice(0, 2)).toEqual([
      { id: 'a', severity: 'suggestion', recipe: 'r', args: { free_gb: 9, count: '3', host: 'example.com' } },
      { id: 'b', severity: 'suggestion', recipe: 'r', args: { drive: 'C', clean_bytes: 1e9 } },
    ]);
    expect(out[2].args).toEqual({});
    expect(out).toHaveLength(20);
    expect(out.map((x) => x.id)).not.toContain('n17');
  });
});

describe('state of a computer', () => {
  it.each([
    ['shares nothing', computer('c'), 'unknown', null],
    ['checked 2 days ago and clean', computer('c', { status: shared(2) }), 'fine', null],
    ['checked 3 days ago', computer('c', { status: shared(3) }), 'unknown', 3],
    ['only information found', computer('c', { status: shared(0, [{ id: 'x', severity: 'info', recipe: null, args: {} }]) }), 'fine', null],
    ['something worth a look', computer('c', { status: shared(0, [{ id: 'x', severity: 'slows_pc', recipe: null, args: {} }]) }), 'look', null],
    ['asks for help', computer('c', { help: [{ id: 'h', state: 'open', text: 't', by: null, finding: null }] }), 'look', null],
    ['help being called about', computer('c', { help: [{ id: 'h', state: 'call', text: 't', by: null, finding: null }] }), 'unknown', null],
  ])('%s', (_n, c, state, stale) => {
    expect([familyState(c, NOW), daysStale(c, NOW)]).toEqual([state, stale]);
  });

  it('names a computer by the owner, then by its shared name, then by its place', () => {
    const list = [computer('me', { here: true }), computer('a'), computer('b', { status: shared(0) }), computer('c')];
    expect(list.slice(1).map((c) => displayName(c, list, { a: '  Gran ' }))).toEqual(['Gran', 'Dad', 'Computer 3']);
  });

  it('builds the join page address', () => {
    expect(joinUrl('ABCD2345')).toBe('https://site.test/join#ABCD2345');
  });
});

describe('refreshFamily', () => {
  const family = { computers: [computer('me', { here: true }), computer('a')] };
  it.each([
    ['a server failure keeps the family', { status: 503 }, 'family', 'family'],
    ['a server failure without a family stays none', { status: 503 }, null, null],
    ['an unreadable answer keeps the family', { status: 200, body: '<html>' }, 'family', 'family'],
    ['no network keeps the family', 'network' as const, 'family', 'family'],
    ['a refusal means no family', { status: 404 }, 'family', null],
    ['an answer without computers means no family', { status: 200, body: {} }, 'family', null],
  ])('%s', async (_n, reply, before, after) => {
    familyListStore.setState({ list: before === 'family' ? family.computers : null });
    api.on('GET /v1/family', reply);
    await refreshFamily();
    expect(familyListStore.getState().list).toEqual(after === 'family' ? family.computers : null);
  });
});

it('makes the lists of an odd answer lists and leaves out entries without an id', async () => {
  api.on('GET /v1/family', { body: { computers: [5, { here: true }, { id: 'a', help: 'x', suggestions: null, status: { findings: 'no' } }] } });
  await refreshFamily();
  const list = familyListStore.getState().list!;
  expect(list).toEqual([{ id: 'a', here: false, status: { name: '', checkedAt: '', findings: [] }, suggestions: [], help: [] }]);
  expect(familyState(list[0], NOW)).toBe('unknown');
});

describe('requests', () => {
  it.each([
    [{ status: 409 }, 'full'],
    [{ status: 401 }, 'sign_in'],
    [{ status: 200, body: { code: 'ABCD2345' } }, 'failed'],
    ['network' as const, 'failed'],
    [{ status: 200, body: { code: 'ABCD2345', expires: '2026-12-17T12:00:00Z' } }, { code: 'ABCD2345', expires: '2026-12-17T12:00:00Z' }],
  ])('an invite answered %j gives %j', async (reply, result) => {
    api.on('POST /v1/family/invite', reply);
    expect(await createInvite()).toEqual(result);
  });

  it.each([
    [{ status: 404 }, 'not_found'],
    [{ status: 409 }, 'full'],
    [{ status: 401 }, 'sign_in'],
    [{ status: 500 }, 'failed'],
    [{ status: 204 }, 'ok'],
  ])('a join answered %j gives %s', async (reply, result) => {
    api.on('POST /v1/family/join', reply).on('GET /v1/usage', { body: {} });
    expect(await joinFamily('abcd-2345')).toBe(result);
    expect(api.last('POST /v1/family/join')!.body).toEqual({ code: 'abcd-2345' });
  });

  it('clears a help request of names and addresses and cuts it before it leaves', async () => {
    api.on('POST /v1/family/help', { status: 204 }).on('GET /v1/family', { status: 404 });
    prefsStore.getState().set({ familyName: 'Rosie iMac' });
    expect(await askHelp('topic:print', `rosie imac: mail me at ann@mail.org ${'x'.repeat(400)}`)).toBe('ok');
    prefsStore.getState().set({ familyName: '' });
    const body = api.last('POST /v1/family/help')!.body as { finding: string; text: string };
    expect(body.finding).toBe('topic:print');
    expect(body.text.startsWith('[name]: mail me at [email] ')).toBe(true);
    expect(Array.from(body.text)).toHaveLength(280);
    api.on('POST /v1/family/help', { status: 429 });
    expect(await askHelp(null, 'x')).toBe('limit');
  });
});

describe('incoming suggestions and help', () => {
  const list = (helpIds: string[]) => ({
    computers: [
      computer('me', {
        here: true,
        status: { name: 'Me', checkedAt: new Date().toISOString(), findings: [{ id: 'junk_files', severity: 'suggestion', recipe: 'free_disk_space', args: { clean_bytes: 5 } }] },
        suggestions: [
          { id: 's1', from: 'dad', finding: 'junk_files', recipe: 'free_disk_space', at: '2026-12-16T10:00:00Z', state: 'waiting' },
          { id: 's2', from: 'dad', finding: 'restart_needed', recipe: null, at: '2026-12-16T10:00:00Z', state: 'done' },
        ],
      }),
      computer('dad', {
        status: shared(0),
        help: helpIds.map((id) => ({ id, state: 'open' as const, text: 'Printer?', by: null, finding: null })),
      }),
    ],
  });

  it('lists what waits here and announces each help request once, remembering the last thirty', async () => {
    prefsStore.getState().set({ familyHelpSeen: Array.from({ length: 30 }, (_, i) => `old${i}`) });
    api.on('GET /v1/family', { body: list(['h1']) });
    await refreshIncoming();
    await refreshIncoming();
    expect(familyIncomingStore.getState().incoming).toEqual([
      { suggestion: list([]).computers[0].suggestions[0], who: 'Dad', args: { clean_bytes: 5 } },
    ]);
    expect(noticesStore.getState().list.map((n) => [n.title, n.body, n.go])).toEqual([['Dad asks for help', 'Printer?', 'family']]);
    const seen = prefsStore.getState().familyHelpSeen;
    expect([seen.length, seen[0], seen[29]]).toEqual([30, 'old1', 'h1']);
    reloadPrefs();
    await refreshIncoming();
    expect(noticesStore.getState().list).toHaveLength(1);
  });

  it('answers a suggestion done when a fix for it worked or a new check no longer finds it', async () => {
    const stop = startFamilyBackground();
    const sugg = (id: string, finding: string, recipe: string | null) => ({
      suggestion: { id, from: 'dad', finding, recipe, at: '', state: 'waiting' as const },
      who: null,
      args: {},
    });
    familyIncomingStore.setState({ incoming: [sugg('s1', 'junk_files', 'free_disk_space'), sugg('s2', 'other', 'update_apps'), sugg('s3', 'gone', null)] });
    api.on('POST /v1/family/answer', { status: 204 }).on('GET /v1/family', { status: 404 });
    const outcome = { finding_id: 'x', recipe_id: 'free_disk_space', ok: true } as never;
    navStore.setState({ outcomes: [outcome, { finding_id: 'other', recipe_id: 'update_apps', ok: false } as never] });
    expect(familyIncomingStore.getState().incoming.map((i) => i.suggestion.id)).toEqual(['s2', 's3']);
    navStore.setState({ report: { findings: [{ id: 'other', severity: 'suggestion', recipe_id: null, args: {} }], demo: false }, lastCheck: { at: 1, found: 1 } });
    expect(familyIncomingStore.getState().incoming.map((i) => i.suggestion.id)).toEqual(['s2']);
    await vi.waitFor(() => expect(api.paths().filter((p) => p === 'POST /v1/family/answer')).toHaveLength(2));
    expect(api.sent.filter((r) => r.path === '/v1/family/answer').map((r) => r.body)).toEqual([
      { id: 's1', state: 'done' },
      { id: 's3', state: 'done' },
    ]);
    stop();
  });

  it('shares a new real check with the shared name when sharing is on, and never sample data', async () => {
    const stop = startFamilyBackground();
    api.on('POST /v1/family/report', { status: 204 }).on('GET /v1/family', { status: 404 });
    const report = (demo: boolean) => ({ findings: [{ id: 'junk_files', severity: 'suggestion', recipe_id: 'free_disk_space', args: { names: 'a, b' } }], demo });
    navStore.setState({ report: report(false), lastCheck: { at: 1, found: 1 } });
    await vi.waitFor(() => expect(api.paths()).toContain('GET /v1/family'));
    expect(api.paths()).not.toContain('POST /v1/family/report');
    prefsStore.getState().set({ familyShare: true });
    navStore.setState({ report: report(true), lastCheck: { at: 2, found: 1 } });
    navStore.setState({ report: report(false), lastCheck: { at: 3, found: 1 } });
    await vi.waitFor(() => expect(api.paths()).toContain('POST /v1/family/report'));
    expect(api.sent.filter((r) => r.path === '/v1/family/report').map((r) => r.body)).toEqual([
      { name: 'Ann’s MacBook Air', findings: [{ id: 'junk_files', severity: 'suggestion', recipe: 'free_disk_space', args: {} }] },
    ]);
    expect(prefsStore.getState().familyName).toBe('Ann’s MacBook Air');
    stop();
    void shell;
  });

  it('shares two checks that end moments apart with the same findings once, and a different later one after it', async () => {
    const stop = startFamilyBackground();
    prefsStore.getState().set({ familyShare: true, familyName: 'Study' });
    api.on('POST /v1/family/report', { status: 204 }).on('GET /v1/family', { status: 404 });
    const held: (() => void)[] = [];
    const through = globalThis.fetch;
    vi.stubGlobal('fetch', (url: string, init: RequestInit = {}) =>
      init.method === 'POST' ? new Promise<Response>((r) => held.push(() => r(through(url, init)))) : through(url, init),
    );
    const finding = (id: string) => ({ id, severity: 'suggestion', recipe_id: null, args: {} });
    const reports = () => api.sent.filter((r) => r.path === '/v1/family/report').map((r) => (r.body as { findings: { id: string }[] }).findings.map((f) => f.id));
    try {
      // The owner's check and the automatic one, both with the same findings.
      navStore.setState({ report: { findings: [finding('junk_files')], demo: false }, lastCheck: { at: 1, found: 1 } });
      navStore.setState({ report: { findings: [finding('junk_files')], demo: false }, lastCheck: { at: 2, found: 1 } });
      await vi.waitFor(() => expect(held).toHaveLength(1));
      // A check with other findings while the first report is on its way waits for it.
      navStore.setState({ report: { findings: [finding('disk_low')], demo: false }, lastCheck: { at: 3, found: 1 } });
      held.splice(0).forEach((go) => go());
      await vi.waitFor(() => expect(held).toHaveLength(1));
      held.splice(0).forEach((go) => go());
      // Every check's own follow-up looks at the family list once its report is back.
      await vi.waitFor(() => expect(api.paths().filter((p) => p === 'GET /v1/family')).toHaveLength(3));
      expect(reports()).toEqual([['junk_files'], ['disk_low']]);
    } finally {
      stop();
    }
  });
});

it('leaves out a help request or suggestion whose fields have the wrong type, keeping the rest', async () => {
  const help = { id: 'h1', state: 'open', text: 'My printer', by: null, finding: null };
  const suggestion = { id: 's1', from: 'Ann', finding: 'disk_low', recipe: null, at: '2026-12-16T10:00:00Z', state: 'waiting' };
  api.on('GET /v1/family', {
    body: {
      computers: [
        {
          id: 'a',
          help: [help, { ...help, id: 'h2', text: { html: '<b>' } }, { ...help, id: 'h3', state: 'gone' }],
          suggestions: [suggestion, { ...suggestion, id: 's2', finding: 7 }],
          status: { name: 'Mum', checkedAt: 3, findings: [{ id: 'disk_low', severity: 'urgent', recipe: 5, args: { free_gb: 2, path: ['x'] } }] },
          watch: 'yes',
        },
      ],
    },
  });
  await refreshFamily();
  expect(familyListStore.getState().list).toEqual([
    {
      id: 'a',
      here: false,
      status: { name: 'Mum', checkedAt: '', findings: [{ id: 'disk_low', severity: 'urgent', recipe: null, args: { free_gb: 2 } }] },
      suggestions: [suggestion],
      help: [help],
    },
  ]);
});
