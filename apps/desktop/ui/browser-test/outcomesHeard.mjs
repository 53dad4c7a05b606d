// Where focus lands and what is heard after actions that take away the
// control pressed or put something new beside it: archiving and restoring
// an earlier conversation, deleting the conversation history in Settings,
// getting a family code, signing in through a browser and coming back,
// asking from Home, and saying the new programs a check found are known.
// Everything is done by keyboard. Focus stays in the part acted on (never
// the screen's heading or the page body), and the outcome is said once, by
// the announcer or by what took focus, not both.
//
// Also the feedback note, which is kept like every other box's text.

import { PRODUCT_API, macShellStandIn, serviceRequest } from './productApi.mjs';
import { hearing, shown, startOnboarded, until } from './onPage.mjs';

// Each walk starts signed out, with no conversations and no typed texts.
const KEYS = ['kolvex.chats', 'kolvex.drafts', 'kolvex.license', 'kolvex.license.auto', 'kolvex.signedin', 'kolvex.account'];

// The desktop shell on a Mac: it names the computer, listens for a sign-in and opens links.
const shell = {
  answers: {
    computer_name: 'Study Mac',
    device_id: 'dev-outcomes',
    update_check: null,
    'plugin:deep-link|get_current': [],
    'plugin:autostart|is_enabled': true,
    mac_notify_status: 'denied',
    signin_listen: 45678,
    signin_code: null,
  },
  quiet: ['tray_labels', 'tray_attention', 'upgrade_watch', 'mac_notify', 'plugin:event|unlisten', 'plugin:opener|open_url'],
};

// Saved conversations as the page stores them, newest first.
const savedChats = (titles) => ({
  state: { chats: titles.map((title, i) => ({ id: `c${i}o`, title, at: 1_700_000_000_000 - i * 60_000, msgs: [{ from: 'user', text: title }] })) },
  version: 1,
});

// A full check's report with new programs the owner has not yet said they know.
const checkReport = (findings, apps) => ({
  topic: 'all',
  findings,
  system_drive: null,
  cleanable: [],
  startup: [],
  uptime_days: null,
  security: null,
  browsers: [],
  recent_apps: [],
  new_apps: apps.map((name, i) => ({ id: `app${i}`, name, publisher: null, days_ago: 2 })),
  defender_scan: false,
  fine: [],
  demo: false,
});
const junk = { id: 'junk_files', severity: 'suggestion', title_key: 'finding.junk_files.title', body_key: 'finding.junk_files.body', args: { clean_bytes: 2_400_000_000 }, recipe_id: 'free_disk_space', params: {} };

// The focused element: its tag, its label or text, and the part of the page it is in.
const focusOf = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const label = el?.getAttribute('aria-label') ?? el?.textContent?.trim() ?? '';
    const part = el?.closest('.assistant-past, .card, .signin-flow, .ask-form, .family-invite, .area-detail');
    return { tag: el?.tagName ?? '', text: label.slice(0, 60), part: part?.className.split(' ').find((c) => c !== 'card') ?? '' };
  });

export async function outcomesHeardWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.setDefaultTimeout(15_000);
  await page.addInitScript(macShellStandIn, shell);
  const feedback = [];
  await page.route(`${PRODUCT_API}/**`, (route) => {
    const routed = serviceRequest(route);
    if (!routed) return;
    const { req, path, reply } = routed;
    if (path === '/v1/register') return reply(200, { key: 'k-outcomes' });
    if (path === '/v1/usage') return reply(200, { remaining: 20 });
    if (path === '/v1/chat') return reply(200, { text: 'Try a restart.' });
    if (path === '/v1/family') return reply(404, null);
    if (path === '/v1/family/invite') return reply(200, { code: 'EFGH2345', expires: '2030-01-01T12:00:00Z' });
    if (path === '/v1/auth/start') return reply(200, { url: 'https://accounts.google.com/o/oauth2/auth?state=x' });
    if (path === '/v1/feedback') feedback.push(JSON.parse(req.postData() ?? '{}').text);
    return reply(204, null);
  });
  const nav = (name) => page.locator('.tabs-nav').getByRole('button', { name: new RegExp(`^${name}`) }).click();
  const focus = () => focusOf(page);
  const eventually = (want, what) => until(focus, want, what, expectEqual);
  /** Puts focus on `locator` and presses it with the keyboard. */
  const press = async (locator) => {
    await locator.focus();
    await page.keyboard.press('Enter');
  };
  /** Waits until `text` is said, then gives all said since `heard` started. */
  const saidBy = async (heard, text) => {
    await heard.say(text);
    return heard();
  };
  const startWith = (records) => startOnboarded(page, KEYS, records);

  try {
    await page.goto(server.url);

    await check('focus: archiving and restoring an earlier conversation stays in the list, each said once', async () => {
      await startWith({ 'kolvex.chats': savedChats(['Printer offline', 'Screen flickers', 'Fan is loud']) });
      await nav('Assistant');
      const past = page.getByRole('complementary', { name: 'Earlier conversations' });
      const row = (title) => past.getByRole('listitem').filter({ hasText: title });
      const steps = [
        // What is pressed, in which row; where focus goes; what is said.
        ['Archive', 'Printer offline', 'Screen flickers', 'Conversation archived.'],
        // The last row archived: focus goes to the one before it.
        ['Archive', 'Fan is loud', 'Screen flickers', 'Conversation archived.'],
      ];
      for (const [button, title, next, said] of steps) {
        const heard = await hearing(page);
        await press(row(title).getByRole('button', { name: button, exact: true }));
        await row(title).waitFor({ state: 'detached' });
        await eventually({ tag: 'BUTTON', text: (await row(next).getByRole('button', { name: new RegExp(next) }).textContent()).trim(), part: 'assistant-past' }, `focus after "${button}" on "${title}"`);
        expectEqual(await saidBy(heard, said), [said], `said after "${button}" on "${title}"`);
      }
      await press(past.getByRole('button', { name: 'Archive (2)' }));
      await past.getByRole('heading', { name: 'Archived conversations' }).waitFor();
      for (const [title, focused] of [
        ['Printer offline', 'Fan is loud'],
        // Restoring the last archived one leaves the archive empty: focus goes back to the list's way out.
        ['Fan is loud', 'Back to conversations'],
      ]) {
        const heard = await hearing(page);
        await press(row(title).getByRole('button', { name: 'Restore', exact: true }));
        await row(title).waitFor({ state: 'detached' });
        const text = focused === 'Back to conversations' ? focused : (await row(focused).getByRole('button', { name: new RegExp(focused) }).textContent()).trim();
        await eventually({ tag: 'BUTTON', text, part: 'assistant-past' }, `focus after restoring "${title}"`);
        expectEqual(await saidBy(heard, 'Conversation restored.'), ['Conversation restored.'], `said after restoring "${title}"`);
      }
    });

    await check('focus: deleting the conversation history stays in its card, said once by the announcer', async () => {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('tab', { name: 'AI assistant' }).click();
      const heard = await hearing(page);
      await press(page.getByRole('button', { name: 'Delete conversation history' }));
      await page.getByRole('button', { name: 'Delete conversation history' }).waitFor({ state: 'detached' });
      await eventually({ tag: 'BUTTON', text: 'AI assistant', part: 'prefs' }, 'focus after deleting the history');
      expectEqual(await page.getByRole('status').filter({ hasText: 'Conversation history deleted.' }).count(), 0, 'a status line saying it too');
      expectEqual(await saidBy(heard, 'Conversation history deleted.'), ['Conversation history deleted.'], 'said');
    });

    await check('heard: "Get a link" says the code once, focus staying on the button', async () => {
      await nav('Family');
      const invite = page.locator('.family-invite');
      const heard = await hearing(page);
      await press(invite.getByRole('button', { name: 'Get a link' }));
      await invite.getByText('EFGH-2345').waitFor();
      await eventually({ tag: 'BUTTON', text: 'Get a link', part: 'family-invite' }, 'focus after getting a link');
      expectEqual(await saidBy(heard, 'EFGH-2345'), ['EFGH-2345'], 'said');
    });

    await check('focus: "Continue with Google" goes to the browser step, said once; Back returns to the button', async () => {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('tab', { name: 'Account' }).click();
      await page.getByRole('tabpanel').getByRole('button', { name: 'Sign in', exact: true }).click();
      const flow = page.locator('.signin-flow');
      const heard = await hearing(page);
      await press(flow.getByRole('button', { name: 'Continue with Google' }));
      await flow.getByRole('heading', { name: 'Finish in your browser' }).waitFor();
      await eventually({ tag: 'H2', text: 'Finish in your browser', part: 'signin-flow' }, 'focus on the browser step');
      const said = 'Sign in on the page that opened in your browser. This window will notice by itself.';
      expectEqual(await saidBy(heard, said), [said], 'said');
      await press(flow.getByRole('button', { name: 'Back' }));
      await eventually({ tag: 'BUTTON', text: 'Continue with Google', part: 'signin-flow' }, 'focus after Back');
    });

    await check('focus: asking from Home goes to the conversation\'s question field and never to the page body', async () => {
      await startWith({});
      // The assistant's part of the page is held back until the question is sent.
      let release;
      const released = new Promise((r) => (release = r));
      let asked = false;
      const chunk = /\/assets\/AssistantScreen-[^/]*\.js$/;
      await page.route(chunk, async (route) => {
        asked = true;
        await released;
        await route.continue();
      });
      try {
        const field = page.locator('.home-ask input');
        await field.fill('The sound is gone');
        // From here on, every place focus passes through is noted, frame by frame and at every change of the page.
        await page.evaluate(() => {
          const trail = (window.__focusTrail = []);
          const note = () => {
            const el = document.activeElement;
            const name = !el || el === document.body ? 'BODY' : el.tagName;
            if (trail[trail.length - 1] !== name) trail.push(name);
          };
          new MutationObserver(note).observe(document.body, { childList: true, subtree: true });
          document.addEventListener('focusin', note);
          const frame = () => {
            note();
            requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        });
        await field.press('Enter');
        for (const limit = Date.now() + 15_000; !asked; ) {
          if (Date.now() > limit) throw new Error('the assistant screen was never read');
          await new Promise((r) => setTimeout(r, 50));
        }
        release();
        await page.getByRole('log').getByText('Try a restart.').waitFor();
        await eventually({ tag: 'INPUT', text: 'Your question', part: 'ask-form' }, 'focus after asking from Home');
        expectEqual(await page.evaluate(() => document.activeElement?.getAttribute('placeholder') !== null && document.activeElement.closest('.assistant-main') !== null), true, 'the question field of the conversation');
        expectEqual((await page.evaluate(() => window.__focusTrail)).includes('BODY'), false, `focus went to the page body: ${JSON.stringify(await page.evaluate(() => window.__focusTrail))}`);
      } finally {
        release();
        await page.unroute(chunk);
      }
    });

    await check('focus: "I know it" on the new programs stays in their pane with the line that replaced the card, said once', async () => {
      const cases = [
        // The findings, the new programs, whether the owner picks the row (else it is shown first), the button, what is said.
        [[junk], ['PDF Master', 'Zip Helper'], true, 'I know them', "Noted. I won't ask about these again."],
        [[], ['PDF Master'], false, 'I know it', "Noted. I won't ask about it again."],
      ];
      for (const [findings, apps, pick, button, said] of cases) {
        await startWith({});
        await page.evaluate((report) => (window.__answers.topic_check = report), checkReport(findings, apps));
        await press(page.getByRole('button', { name: 'Check my computer' }));
        const areas = page.getByRole('navigation', { name: 'Summary' });
        const row = areas.getByRole('button', { name: 'New programs' });
        await row.waitFor();
        if (pick) await press(row);
        const pane = page.getByRole('region', { name: 'New programs' });
        const know = pane.getByRole('button', { name: button, exact: true });
        const heard = await hearing(page);
        await press(know);
        await know.waitFor({ state: 'detached' });
        await shown(pane, said).waitFor();
        await eventually({ tag: 'DIV', text: 'New programs', part: 'area-detail' }, `focus after "${button}"`);
        expectEqual(await saidBy(heard, said), [said], `said after "${button}"`);
        expectEqual(await row.getAttribute('aria-current'), 'true', `the new programs row after "${button}"`);
      }
    });

    await check('the feedback note survives switching tabs, leaving Settings and a reload, and is gone once sent', async () => {
      const note = 'The fan is loud after the update';
      const open = async () => {
        await page.getByRole('button', { name: 'Settings', exact: true }).click();
        await page.getByRole('tab', { name: 'About' }).click();
        return page.getByLabel("What worked, what didn't, what was confusing?");
      };
      let box = await open();
      await box.pressSequentially(note);
      await page.getByRole('tab', { name: 'General' }).click();
      await page.getByRole('tab', { name: 'About' }).click();
      expectEqual(await box.inputValue(), note, 'after switching tabs');
      await nav('Home');
      box = await open();
      expectEqual(await box.inputValue(), note, 'after leaving Settings');
      await page.reload();
      box = await open();
      expectEqual(await box.inputValue(), note, 'after a reload');
      await page.getByRole('button', { name: 'Send feedback' }).click();
      await page.getByText('Thank you! We got your note.').first().waitFor();
      expectEqual([await box.inputValue(), feedback], ['', [note]], 'once sent');
      await page.reload();
      box = await open();
      expectEqual(await box.inputValue(), '', 'after a reload once sent');
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    await page.unroute(`${PRODUCT_API}/**`).catch(() => {});
    await page.evaluate((keys) => keys.forEach((k) => localStorage.removeItem(k)), KEYS).catch(() => {});
    await page.close();
  }
}
