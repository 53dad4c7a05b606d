// Family answers on a slow connection: the owner answers a help request and
// suggests a fix, then leaves Family and comes back, again and again, before
// the product API has answered. Each answer and each suggestion must go out
// once.
//
// The stand-in service holds every answer and suggestion until the walk lets
// it through, so nothing here depends on how long anything takes.

import { PRODUCT_API, familyWithGran, macShellStandIn, serviceRequest } from './productApi.mjs';
import { shown } from './onPage.mjs';

// The desktop shell on a Mac, answering what the frame and the family screen ask.
const shell = {
  answers: {
    computer_name: 'Study Mac',
    device_id: 'dev-family',
    update_check: null,
    'plugin:deep-link|get_current': [],
    'plugin:autostart|is_enabled': true,
    mac_notify_status: 'denied',
  },
  quiet: ['tray_labels', 'tray_attention', 'upgrade_watch', 'mac_notify', 'plugin:event|unlisten'],
};

// What each held request answers once let through, and what it changes in the family.
const ANSWERS = {
  '/v1/family/help_answer': (f, body) => ((f.help = body.state), [204, null]),
  '/v1/family/suggest': (f) => ((f.suggested = true), [204, null]),
  '/v1/family/invite': () => [200, { code: 'EFGH2345', expires: '2030-01-01T12:00:00Z' }],
  '/v1/family/leave': (f) => ((f.left = true), [204, null]),
  '/v1/family/join': () => [404, null],
};

function slowFamily() {
  const posts = [];
  const held = [];
  const f = { help: 'open', suggested: false, left: false };
  const family = () => familyWithGran({ granHelp: f.help, suggested: f.suggested });
  const handler = async (route) => {
    const routed = serviceRequest(route);
    if (!routed) return;
    const { req, path, reply } = routed;
    if (path === '/v1/register') return reply(200, { key: 'k-family' });
    // Signed in, as an owner who asks for a family code is.
    if (path === '/v1/usage') return reply(200, { remaining: 20, signedIn: true });
    // After leaving there is no family to read.
    if (path === '/v1/family') return f.left ? reply(404, null) : reply(200, family());
    if (!(path in ANSWERS)) return reply(204, null);
    const body = JSON.parse(req.postData() ?? '{}');
    posts.push([path, body]);
    await new Promise((r) => held.push(r));
    return reply(...ANSWERS[path](f, body));
  };
  return {
    handler,
    posts: () => posts,
    release: () => held.splice(0).forEach((go) => go()),
  };
}

export async function familyOnceWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.setDefaultTimeout(15_000);
  await page.addInitScript(macShellStandIn, shell);
  const service = slowFamily();
  await page.route(`${PRODUCT_API}/**`, service.handler);
  // A tab's name carries its count of new notices: a help request announced is one.
  const nav = (name) => page.locator('.tabs-nav').getByRole('button', { name: new RegExp(`^${name}`) }).click();
  const pane = page.locator('.family-pane');
  const screen = page.locator('.family-screen');
  const rows = page.getByRole('navigation', { name: "Your family's computers" });
  // Away to Home and back to Family, three times, while the request is held;
  // `open` gets back to the card once on Family, and each time the button
  // must still wait for the first request, pressing it must send nothing.
  const leaveAndReturn = async (what, open = () => pane.getByText('The printer stopped').waitFor()) => {
    for (let i = 0; i < 3; i++) {
      await nav('Home');
      await nav('Family');
      await open();
      const button = screen.getByRole('button', { name: what, exact: true });
      expectEqual([i, await button.isEnabled()], [i, false], `"${what}" after coming back`);
      await button.click({ force: true, timeout: 2_000 }).catch(() => {});
    }
  };

  try {
    await page.goto(server.url);
    await page.evaluate(() => {
      localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en' }, version: 0 }));
      for (const k of ['kolvex.license', 'kolvex.license.auto', 'kolvex.drafts']) localStorage.removeItem(k);
    });
    await page.reload();

    await check('slow family: "I\'ll call" is sent once however often the owner leaves and comes back', async () => {
      await nav('Family');
      await pane.getByRole('button', { name: "I'll call" }).click();
      await leaveAndReturn("I'll call");
      service.release();
      await shown(pane, "You said you'll call.").waitFor();
      expectEqual(service.posts(), [['/v1/family/help_answer', { to: 'gran', id: 'h1', state: 'call' }]], 'help answers sent');
    });

    await check('slow family: a suggestion is sent once however often the owner leaves and comes back', async () => {
      await pane.getByRole('button', { name: 'Suggest this fix' }).click();
      await leaveAndReturn('Suggest this fix');
      service.release();
      await shown(pane, 'Suggested, waiting for an answer').waitFor();
      expectEqual(await pane.getByRole('button', { name: 'Suggest this fix' }).count(), 0, 'suggest buttons after it went out');
      expectEqual(
        service.posts().map(([path]) => path),
        ['/v1/family/help_answer', '/v1/family/suggest'],
        'requests sent',
      );
    });

    await check('slow family: "Get a link" asks for one code however often the owner leaves and comes back, and shows it on return', async () => {
      const add = () => rows.getByRole('button', { name: /^Add a computer/ }).click();
      await add();
      await pane.getByRole('button', { name: 'Get a link' }).click();
      await leaveAndReturn('Get a link', add);
      await nav('Home');
      service.release();
      await nav('Family');
      await add();
      await shown(pane, 'EFGH-2345').waitFor();
      expectEqual(service.posts().filter(([path]) => path === '/v1/family/invite').length, 1, 'codes asked for');
    });

    await check('slow family: leaving is sent once however often the owner leaves and comes back', async () => {
      const here = () => rows.getByRole('button', { name: /^This computer/ }).click();
      await here();
      await pane.getByRole('button', { name: 'Leave the family' }).click();
      await pane.getByRole('group').getByRole('button', { name: 'Leave the family' }).click();
      await leaveAndReturn('Leave the family', here);
      service.release();
      // Out of the family, the screen offers a code again.
      await shown(screen, 'Got a code from your family?').waitFor();
      expectEqual(service.posts().filter(([path]) => path === '/v1/family/leave').length, 1, 'leave requests');
    });

    await check('slow family: a join is sent once however often the owner leaves and comes back, and its answer shows on return', async () => {
      const code = screen.getByLabel('Family code');
      await code.fill('ABCD-2345');
      await screen.getByRole('button', { name: 'Join', exact: true }).click();
      await leaveAndReturn('Join', () => code.waitFor());
      await nav('Home');
      service.release();
      await nav('Family');
      await screen.getByRole('alert').filter({ hasText: "This code doesn't work." }).waitFor();
      expectEqual(service.posts().filter(([path]) => path === '/v1/family/join'), [['/v1/family/join', { code: 'ABCD-2345' }]], 'joins sent');
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    await page.unroute(`${PRODUCT_API}/**`).catch(() => {});
    await page.evaluate(() => ['kolvex.license', 'kolvex.license.auto', 'kolvex.drafts'].forEach((k) => localStorage.removeItem(k))).catch(() => {});
    await page.close();
  }
}

// What every check of the shell below finds.
const REPORT = {
  topic: 'all',
  findings: [
    { id: 'junk_files', severity: 'suggestion', title_key: 'finding.junk_files.title', body_key: 'finding.junk_files.body', args: { clean_bytes: 2_400_000_000 }, recipe_id: 'free_disk_space', params: {} },
  ],
  system_drive: null,
  cleanable: [],
  startup: [],
  uptime_days: null,
  security: null,
  browsers: [],
  recent_apps: [],
  new_apps: [],
  defender_scan: false,
  fine: [],
  demo: false,
};

// The desktop shell on a Mac whose checks run until the walk lets them end.
const heldCheckShell = { ...shell, held: ['topic_check'] };

/** The owner's check and the automatic one end together: the family gets this computer's status once. */
export async function familyShareOnceWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.setDefaultTimeout(15_000);
  await page.addInitScript(macShellStandIn, heldCheckShell);
  const reports = [];
  const held = [];
  let lists = 0;
  await page.route(`${PRODUCT_API}/**`, async (route) => {
    const routed = serviceRequest(route);
    if (!routed) return;
    const { req, path, reply } = routed;
    if (path === '/v1/register') return reply(200, { key: 'k-share' });
    if (path === '/v1/family') {
      lists++;
      return reply(404, null);
    }
    if (path !== '/v1/family/report') return reply(204, null);
    reports.push(JSON.parse(req.postData() ?? '{}'));
    await new Promise((r) => held.push(r));
    return reply(204, null);
  });
  try {
    await page.goto(server.url);
    await page.evaluate(() => {
      localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en', familyShare: true, familyName: 'Study Mac' }, version: 0 }));
      for (const k of ['kolvex.license', 'kolvex.license.auto', 'kolvex.lastcheck']) localStorage.removeItem(k);
    });
    await page.reload();
    await check('a check the owner starts while the automatic one runs shares the same status once', async () => {
      // The automatic check starts a few seconds after the page; the owner presses "Check my computer" meanwhile.
      await page.waitForFunction(() => window.__held.topic_check.length === 1, null, { timeout: 30_000 });
      await page.getByRole('button', { name: 'Check my computer' }).click();
      await page.waitForFunction(() => window.__held.topic_check.length === 2);
      await page.evaluate((report) => window.__held.topic_check.splice(0).forEach((c) => c.answer(report)), REPORT);
      await page.getByRole('heading', { level: 1, name: /^I found/ }).waitFor();
      await page.waitForFunction(() => JSON.parse(localStorage.getItem('kolvex.lastcheck') ?? '{}').found >= 1);
      const before = lists;
      while (held.length === 0) await page.waitForTimeout(50);
      held.splice(0).forEach((go) => go());
      // After its report each check looks at the family once: two checks, two looks.
      for (const limit = Date.now() + 15_000; lists < before + 2; ) {
        if (Date.now() > limit) throw new Error(`the family was read ${lists - before} times after the report`);
        await page.waitForTimeout(50);
      }
      expectEqual(reports.map((r) => [r.name, r.findings.map((f) => f.id)]), [['Study Mac', ['junk_files']]], 'reports sent');
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    await page.unroute(`${PRODUCT_API}/**`).catch(() => {});
    await page.evaluate(() => ['kolvex.license', 'kolvex.license.auto', 'kolvex.drafts'].forEach((k) => localStorage.removeItem(k))).catch(() => {});
    await page.close();
  }
}
