// The assistant when the service and the computer keep the owner waiting: a
// fix running while the owner wanders off, a first question asked while the
// install key is still being fetched, questions the service refuses or
// limits, a reload in between, and text typed into a new conversation left
// for an older one. Nothing may be done twice, and nothing the owner wrote
// may be lost or lose what became of it.
//
// The stand-ins hold their answers (the key, chat answers, the fix) until
// the walk lets them go, so nothing here depends on how long anything takes.

import { catalogue } from './catalogues.mjs';
import { PRODUCT_API, chatArrivals, serviceRequest } from './productApi.mjs';
import { announced } from './onPage.mjs';

const en = catalogue('en');
const pattern = (text) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`);

/**
 * The product API: registration held until `register()`, chat requests
 * answered by `policy(message)` with [status, body], or held until
 * `answer(n, text, status)` when it gives 'hold'.
 */
function heldService() {
  const { chats, add, arrived } = chatArrivals();
  let registered = null;
  const registering = new Promise((r) => (registered = r));
  let holdRegister = false;
  let policy = () => [200, { text: 'Noted.' }];
  const handler = async (route) => {
    const routed = serviceRequest(route);
    if (!routed) return;
    const { req, path, reply } = routed;
    if (path === '/v1/register') {
      if (holdRegister) await registering;
      return reply(200, { key: 'k-once' });
    }
    if (path === '/v1/usage') return reply(200, { remaining: 20 });
    if (path !== '/v1/chat') return reply(204, null);
    const body = JSON.parse(req.postData() ?? '{}');
    const entry = { body };
    add(entry);
    const how = policy(body.message);
    if (how !== 'hold') return reply(...how);
    const [status, text] = await new Promise((r) => (entry.release = r));
    return reply(status, status < 300 ? { text } : {});
  };
  return {
    handler,
    holdRegistration: () => (holdRegister = true),
    register: () => registered(),
    answerWith: (fn) => (policy = fn),
    arrived,
    /** Lets the n-th held chat request through with `text`, or fails it with `status`. */
    answer: (n, text, status = 200) => chats[n].release([status, text]),
    sent: () => chats.map((c) => [c.body.message, c.body.history.length]),
  };
}

// The desktop shell on a Mac, with a fix that runs until the walk lets it end.
const heldFixShell = () => {
  Object.defineProperty(navigator, 'userAgent', { get: () => 'Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0) AppleWebKit/537.36' });
  const answers = {
    computer_name: 'Study Mac',
    device_id: 'dev-once',
    update_check: null,
    'plugin:deep-link|get_current': [],
    'plugin:autostart|is_enabled': true,
    mac_notify_status: 'denied',
    preview_fix: ['action.network.flush_dns'],
  };
  const quiet = ['tray_labels', 'tray_attention', 'upgrade_watch', 'mac_notify', 'plugin:event|unlisten'];
  let nextId = 1;
  window.__applied = 0;
  window.__KOLVEX__ = {
    invoke(name) {
      if (name === 'plugin:event|listen') return Promise.resolve(String(nextId++));
      if (name === 'apply_fixes') {
        window.__applied++;
        const outcome = {
          outcomes: [
            { finding_id: 'assistant', recipe_id: 'flush_dns', entry_id: 1, ok: true, changed: ['action.network.flush_dns'], undoable: false, freed_bytes: null, checked: false, still_there: false, not_done: [] },
          ],
          restore_point: false,
        };
        return new Promise((r) => (window.__endFix = () => r(JSON.stringify(outcome))));
      }
      if (name in answers) return Promise.resolve(JSON.stringify(answers[name]));
      if (quiet.includes(name)) return Promise.resolve('null');
      return Promise.reject(`unknown command ${name}`);
    },
    setEventSink() {},
  };
};

async function openPage(context, server, service, init) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.setDefaultTimeout(15_000);
  if (init) await page.addInitScript(init);
  await page.route(`${PRODUCT_API}/**`, service.handler);
  await page.goto(server.url);
  await page.evaluate(() => {
    localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en' }, version: 0 }));
    for (const k of ['kolvex.chats', 'kolvex.drafts', 'kolvex.license', 'kolvex.license.auto']) localStorage.removeItem(k);
  });
  await page.reload();
  return page;
}

const forgetPreviewFamily = (page) => page.evaluate(() => localStorage.removeItem('kolvex.preview.family')).catch(() => {});

async function closePage(page) {
  await page.unroute(`${PRODUCT_API}/**`).catch(() => {});
  await page.evaluate(() => ['kolvex.chats', 'kolvex.drafts', 'kolvex.license', 'kolvex.license.auto'].forEach((k) => localStorage.removeItem(k))).catch(() => {});
  await page.close();
}

function helpers(page) {
  const log = page.getByRole('log');
  const ask = page.getByRole('textbox', { name: 'Your question' });
  const past = page.getByRole('complementary', { name: 'Earlier conversations' });
  return {
    log,
    ask,
    past,
    nav: (name) => page.locator('.tabs-nav').getByRole('button', { name: new RegExp(`^${name}`) }).click(),
    question: async (text) => {
      await ask.fill(text);
      await page.getByRole('button', { name: 'Send', exact: true }).click();
    },
    open: (title) => past.getByRole('listitem').filter({ hasText: title }).getByRole('button', { name: pattern(title) }).click(),
    stored: () =>
      page.evaluate(() =>
        (JSON.parse(localStorage.getItem('kolvex.chats') ?? 'null')?.state?.chats ?? []).map((c) => [
          c.title,
          c.msgs.map((m) => (m.from === 'assistant' ? m.reply.text : m.from === 'notice' ? `notice ${m.kind}` : m.from)),
        ]),
      ),
    focused: () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim()),
  };
}

export async function assistantOnceWalk({ context, server, check, expectEqual }) {
  await check('held assistant: "Do it" applies its fix once however often the owner leaves and comes back', async () => {
    const service = heldService();
    service.answerWith(() => [200, { text: 'Clear the remembered addresses.', proposed_fixes: [{ recipe_id: 'flush_dns', explanation: 'Forget old addresses' }] }]);
    const page = await openPage(context, server, service, heldFixShell);
    try {
      const { nav, question, log } = helpers(page);
      const doIt = log.locator('.action-card').filter({ hasText: 'Forget old addresses' }).getByRole('button', { name: 'Do it' });
      await nav('Assistant');
      await question('Some websites do not open');
      await doIt.click();
      for (let i = 0; i < 3; i++) {
        await nav('Home');
        await nav('Assistant');
        await doIt.waitFor();
        expectEqual([i, await doIt.isEnabled()], [i, false], '"Do it" after coming back');
        await doIt.click({ force: true, timeout: 2_000 }).catch(() => {});
      }
      // It ends while the owner is elsewhere: they stay there, and see its outcome when they come back.
      await nav('Home');
      await page.evaluate(async () => {
        window.__endFix();
        await new Promise((r) => setTimeout(r, 100));
      });
      expectEqual(await page.locator('.tabs-nav [aria-current=page]').innerText(), en.nav.home, 'screen when the fix ended');
      await nav('Assistant');
      await page.getByRole('heading', { level: 1, name: en.done.title_all }).waitFor();
      expectEqual(await page.evaluate(() => window.__applied), 1, 'fixes applied');
      expectEqual(page.errors, [], 'page errors');
    } finally {
      await closePage(page);
    }
  });

  await check('held assistant: a first question and a Home question while the key is fetched are each stored and answered once, with their own history', async () => {
    const service = heldService();
    service.holdRegistration();
    service.answerWith(() => 'hold');
    const page = await openPage(context, server, service);
    try {
      const { nav, question, log, stored } = helpers(page);
      await nav('Assistant');
      await question('The printer prints nothing');
      await log.getByText('The printer prints nothing').waitFor();
      await nav('Home');
      await page.getByRole('textbox', { name: 'Your question' }).fill('Why is the fan loud?');
      await page.getByRole('button', { name: 'Send', exact: true }).click();
      await log.getByText('Why is the fan loud?').waitFor();
      expectEqual(await log.getByText('The printer prints nothing').count(), 0, 'the first question beside the one from Home');
      expectEqual(service.sent(), [], 'chat requests before the key');
      service.register();
      await service.arrived(0);
      service.answer(0, 'Turn the printer on.');
      await service.arrived(1);
      service.answer(1, 'Let it cool down.');
      await log.getByText('Let it cool down.').waitFor();
      expectEqual(service.sent(), [['The printer prints nothing', 0], ['Why is the fan loud?', 0]], 'chat requests and their history');
      expectEqual(await stored(), [
        ['Why is the fan loud?', ['user', 'Let it cool down.']],
        ['The printer prints nothing', ['user', 'Turn the printer on.']],
      ], 'stored conversations');
      expectEqual(page.errors, [], 'page errors');
    } finally {
      await closePage(page);
    }
  });

  await check('held assistant: refused questions survive a reload each with its own notice, and Try again keeps focus in the question field', async () => {
    const service = heldService();
    service.answerWith((m) => (m === 'Over the limit?' ? [429, {}] : [401, {}]));
    const page = await openPage(context, server, service);
    try {
      const { nav, question, log, stored, open, focused } = helpers(page);
      const refused = "I can't reach the assistant right now";
      const card = page.locator('.assistant-main > .card').filter({ has: page.getByRole('heading', { name: refused }) });
      await nav('Assistant');
      for (const q of ['The mouse is slow', 'The sound is gone', 'Over the limit?']) {
        await page.getByRole('button', { name: 'New conversation' }).click();
        await question(q);
        await log.getByText(q).waitFor();
        await log.locator('.assistant-notice').waitFor();
      }
      await page.reload();
      await nav('Assistant');
      await card.waitFor();
      for (const [q, said] of [
        ['The mouse is slow', refused],
        ['The sound is gone', refused],
        ['Over the limit?', "You've used all assistant messages for this month."],
      ]) {
        await open(q);
        await log.getByText(q).waitFor();
        await log.locator('.assistant-notice').filter({ hasText: said }).waitFor();
        expectEqual([q, await log.getByText('That took too long.', { exact: false }).count()], [q, 0], 'lost-answer notices');
      }
      expectEqual(await stored(), [
        ['Over the limit?', ['user', 'notice limit']],
        ['The sound is gone', ['user', 'notice unreachable']],
        ['The mouse is slow', ['user', 'notice unreachable']],
      ], 'stored conversations');

      // The service takes questions again: each held one goes once, and the card goes with the last.
      service.answerWith((m) => [200, { text: `Answer to ${m}` }]);
      await open('The sound is gone');
      await log.getByRole('button', { name: 'Try again' }).click();
      expectEqual(await focused(), 'Your question', 'focus after Try again in the conversation');
      await log.getByText('Answer to The sound is gone').waitFor();
      await card.waitFor();
      await card.getByRole('button', { name: 'Try again' }).click();
      expectEqual(await focused(), 'Your question', 'focus after Try again on the card');
      await log.getByText('Answer to The mouse is slow').waitFor();
      await card.waitFor({ state: 'detached' });
      expectEqual(service.sent().map(([m]) => m), [
        'The mouse is slow', 'The sound is gone', 'Over the limit?', 'The sound is gone', 'The mouse is slow',
      ], 'chat requests');
      expectEqual(page.errors, [], 'page errors');
    } finally {
      await closePage(page);
    }
  });

  await check("held assistant: a new conversation's typed text comes back after the owner opened an older one, and deleting moves focus on and says so", async () => {
    const service = heldService();
    const page = await openPage(context, server, service);
    try {
      const { nav, question, log, ask, open, past, focused } = helpers(page);
      await nav('Assistant');
      await question('Is my backup working?');
      await log.getByText('Noted.', { exact: true }).waitFor();
      await page.getByRole('button', { name: 'New conversation' }).click();
      await ask.fill('The screen is too dark when');
      await open('Is my backup working?');
      await log.getByText('Is my backup working?').waitFor();
      expectEqual(await ask.inputValue(), '', 'box of the older conversation');
      await nav('Home');
      await nav('Assistant');
      await page.getByRole('button', { name: 'New conversation' }).click();
      expectEqual(await ask.inputValue(), 'The screen is too dark when', 'box of the new conversation');

      // Deleting the only other conversation: focus goes to "New conversation", and the deletion is said.
      const row = past.getByRole('listitem').filter({ hasText: 'Is my backup working?' });
      await row.getByRole('button', { name: 'Delete', exact: true }).click();
      await row.getByRole('group', { name: en.assistant.delete_confirm }).getByRole('button', { name: 'Delete', exact: true }).click();
      await past.waitFor({ state: 'detached' });
      await announced(page, en.assistant.deleted);
      expectEqual(await focused(), en.assistant.new_chat, 'focus after deleting');
      expectEqual(page.errors, [], 'page errors');
    } finally {
      await closePage(page);
    }
  });

  await check('held assistant: a failed answer for a conversation the owner left is said, like a good one', async () => {
    const service = heldService();
    service.answerWith(() => 'hold');
    const page = await openPage(context, server, service);
    try {
      const { nav, question, log } = helpers(page);
      await nav('Assistant');
      await question('Why is the fan loud?');
      await log.getByText('Why is the fan loud?').waitFor();
      await service.arrived(0);
      await nav('Home');
      service.answer(0, '', 500);
      await announced(page, "The assistant couldn't answer “Why is the fan loud?”.");
      // Back there, the conversation holds the notice, and its question can go again.
      await nav('Assistant');
      await log.locator('.assistant-notice').filter({ hasText: en.assistant.error }).waitFor();
      expectEqual(page.errors, [], 'page errors');
    } finally {
      await closePage(page);
    }
  });

  await check('held assistant: everything typed and not sent comes back after a reload', async () => {
    const service = heldService();
    const page = await openPage(context, server, service);
    try {
      const { nav, question, log, ask, open } = helpers(page);
      const screen = page.locator('.family-screen');
      const previewFamily = (v) => page.evaluate((x) => (x === null ? localStorage.removeItem('kolvex.preview.family') : localStorage.setItem('kolvex.preview.family', x)), v);
      const openAsk = async () => {
        await page.getByRole('navigation', { name: "Your family's computers" }).getByRole('button', { name: /^This computer/ }).click();
        await screen.getByRole('button', { name: 'Ask family for help' }).click();
      };
      // Family without a family: the code field.
      await previewFamily('none');
      await nav('Family');
      await screen.getByLabel('Family code').fill('ABCD-23');
      // Family with one: the help request.
      await previewFamily(null);
      await nav('Home');
      await nav('Family');
      await openAsk();
      await screen.getByLabel('What happened?').fill('It prints blank pages');
      // Home's question box.
      await nav('Home');
      await ask.fill('The mouse is sl');
      // A conversation's unsent text, and a new conversation's.
      await nav('Assistant');
      await question('Is my backup working?');
      await log.getByText('Noted.', { exact: true }).waitFor();
      await ask.fill('and the printer');
      await page.getByRole('button', { name: 'New conversation' }).click();
      await ask.fill('The screen is too dark when');

      await page.reload();
      await nav('Assistant');
      expectEqual(await ask.inputValue(), 'The screen is too dark when', 'the new conversation');
      await open('Is my backup working?');
      await log.getByText('Is my backup working?').waitFor();
      expectEqual(await ask.inputValue(), 'and the printer', 'the older conversation');
      await nav('Home');
      expectEqual(await ask.inputValue(), 'The mouse is sl', "Home's box");
      await nav('Family');
      await openAsk();
      expectEqual(await screen.getByLabel('What happened?').inputValue(), 'It prints blank pages', 'the help request');
      await previewFamily('none');
      await nav('Home');
      await nav('Family');
      expectEqual(await screen.getByLabel('Family code').inputValue(), 'ABCD-23', 'the family code');
      expectEqual(service.sent(), [['Is my backup working?', 0]], 'chat requests');
      expectEqual(page.errors, [], 'page errors');
    } finally {
      await forgetPreviewFamily(page);
      await closePage(page);
    }
  });
}
