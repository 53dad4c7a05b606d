import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Finding } from '../bridge/reports';
import { installShell, removeShell } from '../test/fakeBridge';
import { familyListStore } from '../family/family';
import { prefsStore } from '../store/prefs';
import { resetAssistantApi, setAssistantApi } from './api';
import { assistantCatalog, assistantLinks } from './catalog';
import { fetchRemaining, sendChat, validateReply, type Preview } from './client';
import { familyEvidence, familyFacts, gatherEvidence, resetEvidenceSources, setEvidenceSources, stabilityEvidence } from './evidence';
import { buildChatRequest, chatHistory, reportDiagnostics } from './request';
import { trendsStore } from '../trends';
import type { ChatMessage } from './types';

const finding = (id: string, args: Record<string, unknown> = {}, recipe: string | null = null, params = {}): Finding => ({
  id, severity: 'slows_pc', title_key: '', body_key: '', args, recipe_id: recipe, params,
});
const report = (findings: Finding[], fine: string[] = []) => ({ findings, fine, defender_scan: true });

describe('chat request', () => {
  it('sends the report as numbers and flags only, at most 60 entries', () => {
    const many = Array.from({ length: 80 }, (_, i) => finding(`f${i}`, { n: i, on: true, name: 'Secret Doc.pdf' }));
    const d = reportDiagnostics(report(many, ['disk', 'slow']), false);
    expect(Object.keys(d)).toHaveLength(60);
    expect(d).toMatchObject({ os: 'windows', checked: true, all_fine: 'disk,slow', defender_scan_available: true, f0: 'slows_pc', f0_n: 0, f0_on: true });
    expect(Object.keys(d).some((k) => k.endsWith('_name'))).toBe(false);
    expect(reportDiagnostics(null, true)).toEqual({ os: 'macos', checked: false });
    expect(reportDiagnostics(report([finding('Bad-Id', { x: 1 }), finding('ok', { 'bad key': 1, x: NaN })]), true)).toEqual({
      os: 'macos', checked: true, all_fine: '', defender_scan_available: false, ok: 'slows_pc',
    });
  });

  it('keeps the last 20 sent turns, redacted, without local texts or notices', () => {
    const msgs: ChatMessage[] = [];
    for (let i = 0; i < 15; i++) {
      msgs.push({ from: 'user', text: `q${i} mail me@x.org` });
      msgs.push({ from: 'notice', kind: 'error', retry: 'x' });
      msgs.push({ from: 'local', text: 'local' });
      msgs.push({ from: 'user', text: 'It helped', local: true });
    }
    const h = chatHistory(msgs);
    expect(h).toHaveLength(15);
    expect(h[0]).toEqual({ role: 'user', text: 'q0 mail [email]' });
  });

  it('builds the body in its order with catalog, links and the optional parts', () => {
    const r = report([finding('startup_many', { count: 3 }, 'disable_startup_items', { items: ['a'] })]);
    const body = buildChatRequest(
      { locale: 'de', message: 'x'.repeat(2500), history: [], report: r, evidence: { stability_restarts_30d: 1 }, followup: 'not_helped', image: { media_type: 'image/jpeg', data: 'AAA' } },
      true,
    );
    expect(Object.keys(body)).toEqual(['locale', 'message', 'history', 'diagnostics', 'catalog', 'links', 'followup', 'image']);
    expect((body.message as string).length).toBe(2000);
    expect((body.diagnostics as Record<string, unknown>).stability_restarts_30d).toBe(1);
    expect((body.catalog as { recipe_id: string }[]).map((c) => c.recipe_id)).toEqual([
      'flush_dns', 'clear_proxy', 'restart_bluetooth', 'rebuild_search_index', 'reset_font_cache', 'reset_open_with', 'disable_startup_items',
    ]);
    expect(Object.keys(buildChatRequest({ locale: 'en', message: 'hi', history: [], report: null, evidence: {} }, false))).not.toContain('followup');
  });

  it('offers the platform catalogue and links', () => {
    expect(assistantCatalog(null, false).map((c) => c.recipe_id)).toEqual([
      'flush_dns', 'clear_proxy', 'clear_print_queue', 'restart_audio', 'sound_on', 'reset_windows_update', 'reset_network', 'reset_store',
      'restart_shell', 'restart_bluetooth', 'rebuild_search_index', 'reset_font_cache',
    ]);
    const mac = assistantLinks(true);
    expect(mac.find((l) => l.id === 'troubleshoot')).toBeUndefined();
    expect(mac.find((l) => l.id === 'backup')?.description).toBe('Time Machine backup.');
    expect(mac.find((l) => l.id === 'speedtest')?.description).toBe('Speedtest: Website that measures internet speed. Nothing to install.');
    expect(mac.filter((l) => l.kind === 'software').map((l) => l.id)).toEqual(['malwarebytes', 'ublock_origin', 'speedtest']);
    expect(assistantLinks(false)).toHaveLength(29);
  });
});

describe('evidence', () => {
  afterEach(resetEvidenceSources);

  it('counts crashes and names groups once', () => {
    expect(
      stabilityEvidence({
        last30: { restarts: 2, app_crashes: 3, app_hangs: 1 },
        prev30: { restarts: 1, blue_screens: 2 },
        groups: [{ id: 'app_closing', confidence: 'confirmed' }, { id: 'app_closing', confidence: 'unknown' }],
      }),
    ).toEqual({
      stability_restarts_30d: 2, stability_blue_screens_30d: 0, stability_driver_resets_30d: 0, stability_hardware_errors_30d: 0,
      stability_disk_errors_30d: 0, stability_app_closes_30d: 4, stability_crashes_prev30d: 3, stability_group_app_closing: 'confirmed',
    });
  });

  it('lists family computers needing a look first, at most three', () => {
    const now = 100 * 86_400_000;
    const pc = (over: object) => ({ shares: true, state: 'fine' as const, lastCheckAt: now, asksHelp: false, findings: [], ...over });
    const d = familyEvidence(
      [
        pc({}),
        pc({ shares: false, state: 'old' }),
        pc({ state: 'look', lastCheckAt: now - 4 * 86_400_000, asksHelp: true, findings: [{ id: 'Bad', severity: 'x' }, ...['a', 'b', 'c', 'd', 'e'].map((id) => ({ id, severity: 'urgent' }))] }),
        pc({}),
      ],
      now,
    );
    expect(d).toEqual({
      family_computers: 4,
      family_1_name: 'Computer 3', family_1_checked_days_ago: 4, family_1_check_old: true, family_1_asks_help: true,
      family_1_a: 'urgent', family_1_b: 'urgent', family_1_c: 'urgent', family_1_d: 'urgent',
      family_2_name: 'Computer 2', family_2_shared: false,
      family_3_name: 'Computer 1', family_3_checked_days_ago: 0,
    });
    expect(familyEvidence([], now)).toEqual({});
  });

  it('reads the crash picture and the stored disk samples by default', async () => {
    trendsStore.getState().set({ samples: [{ at: Date.now(), free: 50_400_000_000, total: 250e9 }] });
    const d = await gatherEvidence();
    expect(d).toMatchObject({ trend_free_gb: 50, stability_restarts_30d: 1, stability_group_app_closing: 'confirmed' });
    expect('trend_free_gb_per_week' in d).toBe(false);
  });

  it('describes the other computers of the family list by place, never by name', () => {
    const now = Date.parse('2026-03-10T12:00:00Z');
    const status = (checkedAt: string, findings: { id: string; severity: string }[] = []) => ({
      name: ' Den PC ', checkedAt, findings: findings.map((f) => ({ ...f, recipe: null, args: {} })),
    });
    const list = [
      { id: 'me', here: true, status: status('2026-03-10T10:00:00Z'), suggestions: [], help: [] },
      { id: 'a', here: false, status: status('2026-03-10T10:00:00Z'), suggestions: [], help: [] },
      { id: 'b', here: false, status: null, suggestions: [], help: [{ id: 'h', state: 'open' as const, text: '', by: null, finding: null }] },
      { id: 'c', here: false, status: status('2026-03-01T10:00:00Z', [{ id: 'disk_low', severity: 'urgent' }]), suggestions: [], help: [] },
    ];
    const facts = familyFacts(list, now);
    expect(facts.map((f) => [f.shares, f.state, f.asksHelp])).toEqual([
      [true, 'fine', false],
      [false, 'look', true],
      [true, 'old', false],
    ]);
    const d = familyEvidence(facts, now);
    expect(d).toMatchObject({
      family_computers: 3, family_1_name: 'Computer 2', family_1_shared: false, family_2_name: 'Computer 3', family_2_checked_days_ago: 9,
      family_2_check_old: true, family_2_disk_low: 'urgent', family_3_name: 'Computer 1',
    });
    expect(JSON.stringify(d)).not.toMatch(/Den PC/);
  });

  it('leaves out a source that fails', async () => {
    setEvidenceSources({
      stability: () => Promise.reject(new Error('no')),
      bootChange: async () => ({ before: 30, now: 55 }),
      diskTrend: async () => ({ latestFreeBytes: 20_400_000_000, perWeekBytes: -1_260_000_000, fullAt: 10 * 86_400_000 + 3 }),
    });
    expect(await gatherEvidence(0)).toEqual({
      boot_secs_before: 30, boot_secs_now: 55, trend_free_gb: 20, trend_free_gb_per_week: -1.3, trend_full_in_days: 10,
    });
  });
});

describe('validateReply', () => {
  const preview: Preview = async (id, params) => (id === 'clear_proxy' ? [] : id === 'flush_dns' && params.boom ? null : [`action.${id}`]);
  const sent = { os: 'macos', checked: true, disk_low: 'slows_pc' };
  const r = report([finding('disk_low', {}, 'free_disk_space', { areas: ['user_temp'] })]);

  it('keeps only what was offered and can be previewed', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const reply = await validateReply(
      {
        text: 'Hello',
        diagnosis: [
          { cause: '  Full disk  ', confidence: 'confirmed', evidence: ['disk_low', 'invented'] },
          { cause: 'Guess', confidence: 'probable', evidence: ['invented'] },
          { cause: ' ', confidence: 'probable', evidence: ['checked'] },
          { cause: 'Odd', confidence: 'sure', evidence: ['checked'] },
          { cause: 'x'.repeat(300), confidence: 'unknown', evidence: ['checked'] },
        ],
        next_check: 'everything',
        proposed_fixes: [
          { recipe_id: 'reset_open_with', explanation: 'Rebuild it' },
          { recipe_id: 'free_disk_space' },
          { recipe_id: 'disable_startup_items' },
          { recipe_id: 'clear_print_queue' },
          { recipe_id: 'clear_proxy' },
          { recipe_id: 'rm -rf /' },
          'flush_dns',
        ],
        user_steps: [{ title: 'Restart', body: 'Now' }, 'junk', { title: 5 }],
        quick_replies: ['Yes', 3, ''],
        settings_pages: ['wifi', 'sound', 'wifi', 'troubleshoot', 'bluetooth', 'display'],
        software: ['wiztree', 'speedtest', 'javascript:alert(1)'],
        needs_more_info: 'yes',
        remaining: 4,
      },
      sent,
      r,
      true,
      preview,
    );
    expect(reply).toEqual({
      text: 'Hello',
      diagnosis: [
        { cause: 'Full disk', confidence: 'confirmed', evidence: ['disk_low'] },
        { cause: 'x'.repeat(200), confidence: 'unknown', evidence: ['checked'] },
      ],
      nextCheck: null,
      fixes: [
        { request: { finding_id: 'assistant', recipe_id: 'reset_open_with', params: {} }, explanation: 'Rebuild it', changes: ['action.reset_open_with'] },
        { request: { finding_id: 'disk_low', recipe_id: 'free_disk_space', params: { areas: ['user_temp'] } }, explanation: '', changes: ['action.free_disk_space'] },
      ],
      steps: [{ title: 'Restart', body: 'Now' }],
      quickReplies: ['Yes'],
      pages: ['wifi', 'sound', 'bluetooth'],
      software: ['speedtest'],
      needsMoreInfo: false,
      remaining: 4,
    });
    expect(warn.mock.calls.map((c) => c[1])).toEqual(['disable_startup_items', 'clear_print_queue', 'clear_proxy', 'rm -rf /', 'undefined']);
  });

  it.each([[{}], [{ text: '' }], [{ text: 7 }]])('refuses a reply without text: %j', async (a) => {
    expect(await validateReply(a, sent, r, true, preview)).toBeNull();
  });
});

describe('sendChat and fetchRemaining', () => {
  const input = { locale: 'en', message: 'my wifi 10.0.0.1 drops', history: [] as ChatMessage[], report: null };
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    setEvidenceSources({ stability: async () => null });
    setAssistantApi({ origin: () => 'https://api.example.test/', installKey: () => 'KEY', deviceHeader: async () => ({ 'x-kolvex-device': 'dev' }) });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
    resetAssistantApi();
    resetEvidenceSources();
  });
  const respond = (status: number, body: unknown) =>
    fetchMock.mockResolvedValue(new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));

  it('posts the redacted request with key and device', async () => {
    respond(200, { text: 'Try this', remaining: 3 });
    const out = await sendChat(input, { mac: true, preview: async () => [] });
    expect(out).toMatchObject({ kind: 'reply', reply: { text: 'Try this', remaining: 3 } });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('https://api.example.test/v1/chat');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'content-type': 'application/json', authorization: 'Bearer KEY', 'x-kolvex-device': 'dev' });
    expect(JSON.parse(init.body).message).toBe('my wifi [address] drops');
  });

  it('keeps the names this computer knows out of the message, the history and the evidence', async () => {
    const shell = installShell();
    shell.answer('computer_name', "Ann's MacBook Pro").answer('home_name', 'Ann Smith');
    const status = { name: 'Grandma Rose', checkedAt: new Date().toISOString(), findings: [] };
    familyListStore.setState({ list: [{ id: 'g', here: false, status, suggestions: [], help: [] }] });
    prefsStore.getState().set({ familyNames: { g: 'Rosie iMac' } });
    try {
      respond(200, { text: 'ok' });
      const history: ChatMessage[] = [{ from: 'user', text: 'Rosie iMac is fine' }];
      await sendChat({ ...input, message: "ann’s macbook pro and grandma rose are slow; see /Users/Ann Smith", history }, { mac: true });
      const sent = fetchMock.mock.calls[0][1].body as string;
      expect(JSON.parse(sent).message).toBe('[name] and [name] are slow; see [folder]');
      expect(JSON.parse(sent).history[0].text).toBe('[name] is fine');
      expect(JSON.parse(sent).diagnostics.family_1_name).toBe('Computer 1');
      expect(sent).not.toMatch(/\b(ann|rose|rosie)\b/i);
    } finally {
      removeShell();
      familyListStore.setState({ list: undefined });
      prefsStore.getState().set({ familyNames: {} });
    }
  });

  it.each([
    [401, { text: 'x' }, 'unauthorized'],
    [429, {}, 'limit'],
    [504, {}, 'timeout'],
    [500, { text: 'x' }, 'error'],
    [200, 'not json', 'error'],
    [200, { text: '' }, 'error'],
    [200, [1], 'error'],
  ])('status %i with %j gives %s', async (status, body, kind) => {
    respond(status, body);
    expect((await sendChat(input)).kind).toBe(kind);
  });

  it('tells offline from a time-out', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    expect((await sendChat(input)).kind).toBe('offline');

    vi.useFakeTimers();
    fetchMock.mockImplementation((_u: string, init: RequestInit) => new Promise((_, reject) => init.signal!.addEventListener('abort', () => reject(new Error('aborted')))));
    const pending = sendChat(input);
    await vi.advanceTimersByTimeAsync(30_000);
    expect((await pending).kind).toBe('timeout');

    // The limit covers the whole send: a registration that never answers
    // ends in a time-out too, and nothing is posted.
    fetchMock.mockClear();
    setAssistantApi({ installKey: () => null, ensureInstallKey: () => new Promise(() => {}) });
    const stalled = sendChat(input);
    await vi.advanceTimersByTimeAsync(30_000);
    expect((await stalled).kind).toBe('timeout');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('asks for a key first and says what became of it', async () => {
    setAssistantApi({ installKey: () => null, ensureInstallKey: async () => 'offline' });
    expect((await sendChat(input)).kind).toBe('offline');
    setAssistantApi({ ensureInstallKey: async () => 'error' });
    expect((await sendChat(input)).kind).toBe('unauthorized');
    expect(fetchMock).not.toHaveBeenCalled();
    expect(await fetchRemaining()).toBeNull();
  });

  it('without a service: not set up in the shell, a sample reply in the preview', async () => {
    resetAssistantApi();
    vi.useFakeTimers();
    const pending = sendChat({ ...input, locale: 'uk' });
    await vi.advanceTimersByTimeAsync(600);
    const out = await pending;
    expect(out.kind === 'reply' && out.reply.remaining).toBe(7);
    expect(out.kind === 'reply' && /[а-яіїє]/.test(out.reply.text)).toBe(true);
    vi.useRealTimers();
    installShell();
    expect((await sendChat(input)).kind).toBe('not_set_up');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each([
    [200, { remaining: 12 }, 12],
    [200, { remaining: '12' }, null],
    [401, {}, 'unauthorized'],
    [503, { remaining: 3 }, null],
  ])('usage %i %j gives %s', async (status, body, out) => {
    respond(status, body);
    expect(await fetchRemaining()).toBe(out);
    expect(fetchMock.mock.calls[0][0]).toBe('https://api.example.test/v1/usage');
  });
});
