// The owner writes, leaves and comes back, on a slow connection: a question
// half typed on Home, a help request for the family that fails to send, a
// help request closed while the service refuses, a help answer and a
// suggestion. Nothing written may be lost, every failure shows, every
// outcome is said once through the page's polite live region, and focus
// stays in the family pane instead of falling to the screen's heading. On
// the way: the tab pill stays under its tab when a badge appears on a tab
// before it, and a done screen's check marks keep their size beside long
// change lines.
//
// The stand-in service holds every answer until the walk lets it through
// with the status it chooses, so nothing here depends on timing.

import { PRODUCT_API, familyWithGran, macShellStandIn, serviceRequest } from './productApi.mjs';
import { announced as announcedOn, hearing } from './onPage.mjs';

const shell = {
  answers: {
    computer_name: 'Study Mac',
    device_id: 'dev-returns',
    update_check: null,
    'plugin:deep-link|get_current': [],
    'plugin:autostart|is_enabled': true,
    mac_notify_status: 'denied',
  },
  quiet: ['tray_labels', 'tray_attention', 'upgrade_watch', 'mac_notify', 'plugin:event|unlisten'],
};

function heldFamily() {
  const held = [];
  const posts = [];
  const listWaiters = [];
  let listHeld = true;
  const mine = [];
  let granHelp = 'open';
  let suggested = false;
  const family = () => familyWithGran({ mine, granHelp, suggested });
  // What a request that went through changes in the family.
  const effects = {
    '/v1/family/help': (body) => mine.push({ id: `m${mine.length + 1}`, state: 'open', text: body.text, by: null, finding: body.finding }),
    '/v1/family/help_answer': (body) => {
      if (body.id === 'h1') granHelp = body.state;
      const own = mine.find((h) => h.id === body.id);
      if (own) own.state = body.state;
    },
    '/v1/family/suggest': () => {
      suggested = true;
    },
  };
  const handler = async (route) => {
    const routed = serviceRequest(route);
    if (!routed) return;
    const { req, path, reply } = routed;
    if (path === '/v1/register') return reply(200, { key: 'k-returns' });
    if (path === '/v1/usage') return reply(200, { remaining: 20 });
    if (path === '/v1/family') {
      if (listHeld) await new Promise((r) => listWaiters.push(r));
      return reply(200, family());
    }
    if (!(path in effects)) return reply(204, null);
    const body = JSON.parse(req.postData() ?? '{}');
    posts.push([path, body]);
    const status = await new Promise((go) => held.push({ path, go }));
    if (status < 300) effects[path](body);
    return reply(status, null);
  };
  return {
    handler,
    posts: () => posts,
    releaseList() {
      listHeld = false;
      listWaiters.splice(0).forEach((go) => go());
    },
    /** Answers the held request to `path` with `status` once it has come in. */
    async answer(path, status) {
      const limit = Date.now() + 15_000;
      for (;;) {
        const i = held.findIndex((h) => h.path === path);
        if (i >= 0) return held.splice(i, 1)[0].go(status);
        if (Date.now() > limit) throw new Error(`no request to ${path} came; sent: ${JSON.stringify(posts)}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
  };
}

export async function ownerReturnsWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.setDefaultTimeout(15_000);
  await page.addInitScript(macShellStandIn, shell);
  const service = heldFamily();
  await page.route(`${PRODUCT_API}/**`, service.handler);

  // A tab's name carries its count of new notices.
  const tab = (name) => page.locator('.tabs-nav').getByRole('button', { name: new RegExp(`^${name}`) });
  const nav = (name) => tab(name).click();
  const pane = page.locator('.family-pane');
  const homeBox = page.getByRole('textbox', { name: 'Your question' });
  const helpText = pane.getByLabel('What happened?');
  const openAsk = async () => {
    await page.getByRole('navigation', { name: "Your family's computers" }).getByRole('button', { name: /^This computer/ }).click();
    await pane.getByRole('button', { name: 'Ask family for help' }).click();
  };
  const announced = (text) => announcedOn(page, text);
  // Where focus is: its text, and whether it is inside the family pane.
  const focus = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      return { text: el?.textContent?.trim() ?? '', inPane: !!el?.closest('.family-pane'), tag: el?.tagName ?? '' };
    });
  const eventually = async (read, want, what) => {
    const limit = Date.now() + 15_000;
    let got;
    for (;;) {
      got = await read();
      if (JSON.stringify(got) === JSON.stringify(want)) return;
      if (Date.now() > limit) return expectEqual(got, want, what);
      await new Promise((r) => setTimeout(r, 50));
    }
  };

  try {
    await page.goto(server.url);
    await page.evaluate(() => {
      localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en' }, version: 0 }));
      for (const k of ['kolvex.license', 'kolvex.license.auto', 'kolvex.notices', 'kolvex.drafts']) localStorage.removeItem(k);
    });
    await page.reload();

    await check('the tab pill stays under its tab when a badge appears on a tab before it', async () => {
      await nav('History');
      // Pill and tab as drawn, rounded to whole pixels.
      const boxes = () =>
        page.evaluate(() => {
          const box = (el) => {
            const r = el.getBoundingClientRect();
            return [Math.round(r.left), Math.round(r.width)];
          };
          return { pill: box(document.querySelector('.tab-pill')), tab: box(document.querySelector('.nav-tab[aria-current=page]')) };
        });
      const under = (what) =>
        eventually(
          async () => {
            const b = await boxes();
            return JSON.stringify(b.pill) === JSON.stringify(b.tab) ? 'under its tab' : b;
          },
          'under its tab',
          what,
        );
      await under('pill before the badge');
      const before = (await boxes()).tab;
      // The family's list, held since the page started, brings a help
      // request: its notice puts a badge on Family, before History.
      service.releaseList();
      await tab('Family').locator('.nav-badge').waitFor();
      const after = (await boxes()).tab;
      expectEqual(after[0] > before[0], true, `History tab moved right (${before} → ${after})`);
      await under('pill after the badge');
      if (process.env.KOLVEX_SHOTS) await page.locator('.topnav').screenshot({ path: `${process.env.KOLVEX_SHOTS}/pill-after-badge.png` });
    });

    await check("Home's question box keeps its text while the owner is elsewhere", async () => {
      await nav('Home');
      await homeBox.fill('The mouse is sl');
      await nav('Family');
      await pane.waitFor();
      await nav('Home');
      expectEqual(await homeBox.inputValue(), 'The mouse is sl', 'home box after coming back');
    });

    await check('a help request for the family survives leaving and a failed send; trying again needs no retyping', async () => {
      await nav('Family');
      await openAsk();
      await pane.getByRole('radio', { name: 'Printer' }).check();
      await helpText.fill('It prints blank pages');
      await nav('Home');
      await nav('Family');
      await openAsk();
      expectEqual([await helpText.inputValue(), await pane.getByRole('radio', { name: 'Printer' }).isChecked()], ['It prints blank pages', true], 'after coming back');
      await pane.getByRole('button', { name: 'Send', exact: true }).click();
      await service.answer('/v1/family/help', 500);
      await pane.getByRole('alert').filter({ hasText: "Couldn't send. Check the internet and try again later." }).waitFor();
      await nav('Home');
      await nav('Family');
      await openAsk();
      expectEqual(await helpText.inputValue(), 'It prints blank pages', 'after a failed send and coming back');
      await pane.getByRole('button', { name: 'Send', exact: true }).click();
      await service.answer('/v1/family/help', 204);
      await announced("Sent. They'll see it in Kolvex.");
      await pane.getByText('Waiting for an answer.').waitFor();
      await eventually(focus, { text: 'Waiting for an answer.', inPane: true, tag: 'P' }, 'focus after sending');
      const sent = service.posts().filter(([p]) => p === '/v1/family/help').map(([, b]) => b);
      expectEqual(sent, [{ finding: 'topic:print', text: 'It prints blank pages' }, { finding: 'topic:print', text: 'It prints blank pages' }], 'help requests sent');
    });

    await check('a failed "It\'s sorted" says what failed; a sorted one is said and focus stays in the pane', async () => {
      await pane.getByRole('button', { name: "It's sorted" }).click();
      await service.answer('/v1/family/help_answer', 500);
      await pane.getByRole('alert').filter({ hasText: "Couldn't mark it as sorted. Check the internet and try again." }).waitFor();
      await pane.getByRole('button', { name: "It's sorted" }).click();
      await service.answer('/v1/family/help_answer', 204);
      await announced('Marked as sorted.');
      // The form to ask again took the button's place; focus is on its first choice.
      await eventually(async () => (await focus()).tag === 'INPUT' && (await focus()).inPane, true, 'focus after closing');
      expectEqual(await pane.getByRole('alert').count(), 0, 'alerts once sorted');
      expectEqual(await helpText.inputValue(), '', 'the form after the request went out');
    });

    await check('a help answer and a suggestion that went out are heard once: focus goes to the line that says so, and nothing else says it', async () => {
      await page.getByRole('navigation', { name: "Your family's computers" }).getByRole('button', { name: /^Grandma/ }).click();
      const heard = await hearing(page);
      await pane.getByRole('button', { name: "I'll call" }).click();
      await service.answer('/v1/family/help_answer', 204);
      await eventually(focus, { text: "You said you'll call.", inPane: true, tag: 'P' }, "focus after \"I'll call\"");
      await pane.getByRole('button', { name: 'Suggest this fix' }).click();
      await service.answer('/v1/family/suggest', 204);
      await eventually(focus, { text: 'Suggested, waiting for an answer', inPane: true, tag: 'P' }, 'focus after suggesting');
      // "Sorted" leaves no line in its place, so it is said; by then everything said before it has been said.
      await pane.getByRole('button', { name: 'Sorted', exact: true }).click();
      await service.answer('/v1/family/help_answer', 204);
      await heard.say('Marked as sorted.');
      expectEqual(await heard(), ['Marked as sorted.'], 'what the live region said');
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    await page.unroute(`${PRODUCT_API}/**`).catch(() => {});
    await page.evaluate(() => ['kolvex.license', 'kolvex.license.auto', 'kolvex.notices', 'kolvex.drafts'].forEach((k) => localStorage.removeItem(k))).catch(() => {});
    await page.close();
  }
}

/** A done screen in a narrow window: every change row's icon keeps its drawn size. */
export async function doneMarksWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  page.setDefaultTimeout(15_000);
  try {
    await page.setViewportSize({ width: 520, height: 800 });
    await page.goto(server.url);
    await page.evaluate(() => localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en' }, version: 0 })));
    await page.reload();
    await check('a done screen keeps its check marks whole beside change lines that wrap', async () => {
      await page.getByRole('button', { name: /^Disk is full/ }).first().click();
      await page.getByRole('button', { name: /^Free / }).click();
      await page.getByRole('button', { name: 'Yes, clean up' }).click();
      await page.locator('.change-row').first().waitFor();
      const rows = await page.locator('.change-row').evaluateAll((els) =>
        els.map((row) => {
          const icon = row.querySelector(':scope > .icon').getBoundingClientRect();
          const text = row.querySelector('.change-text').getBoundingClientRect();
          return { icon: [Math.round(icon.width), Math.round(icon.height)], wraps: text.height > 60 };
        }),
      );
      expectEqual(rows.some((r) => r.wraps), true, `a change line wraps in a narrow window ${JSON.stringify(rows)}`);
      expectEqual(rows.map((r) => r.icon), rows.map(() => [18, 18]), 'icon sizes');
      if (process.env.KOLVEX_SHOTS) await page.screenshot({ path: `${process.env.KOLVEX_SHOTS}/done-narrow.png`, fullPage: true });
    });
  } finally {
    await page.close();
  }
}

// The desktop shell on a Mac with two changes in History that can be undone;
// each undo runs until the walk lets it end.
function heldUndoShell() {
  const now = Math.floor(Date.now() / 1000);
  const entry = (id, recipe) => ({ id, created_at: now - id * 60, title_key: `recipe.${recipe}`, status: 'applied', can_undo: true, reversible: true, freed_bytes: null });
  return {
    answers: { ...shell.answers, history: [entry(1, 'block_notifications'), entry(2, 'recycle_files')] },
    quiet: shell.quiet,
    held: ['undo_fix'],
  };
}

/** Undo in History is heard once: from its row when focus lands there, else from the live region. */
export async function undoHeardOnceWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.setDefaultTimeout(15_000);
  await page.addInitScript(macShellStandIn, heldUndoShell());
  try {
    await page.goto(server.url);
    await page.evaluate(() => localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en' }, version: 0 })));
    await page.reload();
    await check('an undo whose row takes focus is not also announced; one undone while focus is elsewhere is', async () => {
      await page.locator('.tabs-nav').getByRole('button', { name: /^History/ }).click();
      const rows = page.locator('.change-row');
      await rows.nth(1).getByRole('button', { name: 'Undo' }).waitFor();
      const titles = await rows.locator('.change-title').allInnerTexts();
      // The undo ends, and History lists the change as undone from then on.
      const endUndo = async () => {
        await page.waitForFunction(() => window.__held.undo_fix.length > 0);
        await page.evaluate(() => {
          const undo = window.__held.undo_fix.shift();
          Object.assign(window.__answers.history.find((e) => e.id === undo.args.id), { status: 'undone', can_undo: false });
          undo.answer(null);
        });
      };
      const heard = await hearing(page);

      // By keyboard: focus stays on the button while it runs, then goes to the row that now says "Undone".
      await rows.nth(0).getByRole('button', { name: 'Undo' }).focus();
      await page.keyboard.press('Enter');
      await endUndo();
      await rows.nth(0).filter({ hasText: 'Undone' }).waitFor();
      await page.waitForFunction(() => document.activeElement?.classList.contains('change-row'));
      expectEqual(await rows.nth(0).evaluate((row) => row === document.activeElement), true, 'focus on the row undone');

      // Pressed, then the owner moved on: nothing on screen takes focus, so it is said.
      await rows.nth(1).getByRole('button', { name: 'Undo' }).click();
      await page.getByRole('heading', { level: 1 }).evaluate((h) => {
        h.tabIndex = -1;
        h.focus();
      });
      await endUndo();
      await heard.say(`Undone: ${titles[1]}`);
      expectEqual(await heard(), [`Undone: ${titles[1]}`], 'what the live region said');
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    await page.close();
  }
}
