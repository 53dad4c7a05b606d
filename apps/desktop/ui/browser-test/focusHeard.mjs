// Where focus lands and what a screen reader hears after an action whose
// button gives way: opening an earlier conversation while another one
// thinks, leaving and joining the family, sending the sign-in e-mail,
// "Show the list" of big files, duplicates and adware, and typing feedback.
// Focus goes where the owner goes on, never to the top of the screen, and
// each outcome is said once.

import { PRODUCT_API, chatArrivals, familyWithGran, macShellStandIn, serviceRequest } from './productApi.mjs';
import { hearing, until } from './onPage.mjs';
import { catalogue } from './catalogues.mjs';

// The focused element: its tag, its accessible label or text, and whether it is held (aria-disabled).
const focusOf = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const label = el?.getAttribute('aria-label') ?? el?.textContent?.trim() ?? '';
    return { tag: el?.tagName ?? '', text: label.slice(0, 60), held: el?.getAttribute('aria-disabled') === 'true' };
  });

/** Waits for `later` to be said, then reads all that was said since `heard` started. */
async function saidBy(heard, later) {
  await heard.say(later);
  return heard();
}

const KEYS = ['kolvex.chats', 'kolvex.drafts', 'kolvex.license', 'kolvex.license.auto'];
const start = async (page, url) => {
  await page.goto(url);
  await page.evaluate((keys) => {
    localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en' }, version: 0 }));
    for (const k of keys) localStorage.removeItem(k);
  }, KEYS);
  await page.reload();
  await page.getByRole('heading', { level: 1 }).first().waitFor();
};

export async function focusHeardWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.setDefaultTimeout(15_000);
  // The assistant answers only when the walk lets it; sign-in e-mails go out at once.
  const { chats, add, arrived } = chatArrivals();
  await page.route(`${PRODUCT_API}/**`, async (route) => {
    const routed = serviceRequest(route);
    if (!routed) return;
    const { req, path, reply } = routed;
    if (path === '/v1/register') return reply(200, { key: 'k-focus' });
    if (path === '/v1/usage') return reply(200, { remaining: 20 });
    if (path === '/v1/chat') {
      const text = await new Promise((release) => add({ body: JSON.parse(req.postData() ?? '{}'), release }));
      return reply(200, { text });
    }
    return reply(204, null);
  });
  const nav = (name) => page.locator('.tabs-nav').getByRole('button', { name, exact: true }).click();
  const focus = () => focusOf(page);
  const eventually = (want, what) => until(focus, want, what, expectEqual);

  try {
    await start(page, server.url);

    await check('focus: an earlier conversation opened while another thinks takes focus in its question field', async () => {
      const ask = page.getByRole('textbox', { name: 'Your question' });
      const log = page.getByRole('log');
      const past = page.getByRole('complementary', { name: 'Earlier conversations' });
      await nav('Assistant');
      await ask.fill('The printer is offline');
      await ask.press('Enter');
      await arrived(0);
      chats[0].release('Turn it on.');
      await log.getByText('Turn it on.').waitFor();
      await page.getByRole('button', { name: 'New conversation' }).click();
      await ask.fill('The screen flickers');
      await ask.press('Enter');
      await arrived(1);
      await log.getByText('Thinking…').waitFor();
      await past.getByRole('button', { name: /The printer is offline/ }).click();
      await log.getByText('Turn it on.').waitFor();
      // Held while the other answer is awaited, as after sending with Enter: typing goes nowhere until it is in.
      await eventually({ tag: 'INPUT', text: 'Your question', held: true }, 'focus while the other thinks');
      await page.keyboard.type('x');
      expectEqual(await ask.inputValue(), '', 'typed while the other thinks');
      chats[1].release('Update the driver.');
      await eventually({ tag: 'INPUT', text: 'Your question', held: false }, 'focus once the answer is in');
      await page.keyboard.type('thanks');
      expectEqual(await ask.inputValue(), 'thanks', 'typed once the answer is in');
    });

    await check('focus: "Send the email" goes to the code field of "Check your email", said once', async () => {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('tab', { name: 'Account' }).click();
      await page.getByRole('tabpanel').getByRole('button', { name: 'Sign in', exact: true }).click();
      await page.getByLabel('Or get an email: your address').fill('owner@example.org');
      const heard = await hearing(page);
      await page.getByRole('button', { name: 'Send the email' }).click();
      await page.getByRole('heading', { name: 'Check your email' }).waitFor();
      await eventually({ tag: 'INPUT', text: '', held: false }, 'focus on the code step');
      expectEqual(await page.evaluate(() => document.activeElement?.labels?.[0]?.textContent), 'Code from the email', 'focused field');
      // Something said after it closes what was said for it.
      const said = await saidBy(heard, 'We sent a 6-digit code to owner@example.org. Type it below.');
      expectEqual(said, ['We sent a 6-digit code to owner@example.org. Type it below.'], 'said');
    });

    await check('focus: "Show the list" of big files and duplicates lands on the first row', async () => {
      const en = catalogue('en');
      await nav('Home');
      await page.getByRole('button', { name: en.home.tiles.disk.title }).click();
      await page.getByRole('heading', { level: 1, name: 'Space on disk C' }).waitFor();
      // A card whose list was not looked for yet offers to look (the search
      // opens the list when done), else "Show the list"; an automatic check
      // may have found the duplicates already.
      const opensOn = async (card, search, title) => {
        const opener = page.locator(card).getByRole('button', { name: new RegExp(`^(${search}|Show the list)$`) });
        const name = await opener.textContent();
        await opener.click();
        await page.getByRole('heading', { level: 1, name: title }).waitFor();
        const want = await page.locator('.kinds > li').first().evaluate((li) => li.textContent.trim().slice(0, 60));
        await eventually({ tag: 'LI', text: want, held: false }, `focus after "${name}"`);
        await page.getByRole('button', { name: en.results.back }).first().click();
        await page.getByRole('heading', { level: 1, name: 'Space on disk C' }).waitFor();
      };
      await opensOn('.big-files-card', en.topic.disk.big.show, en.topic.disk.big.title);
      await opensOn('.duplicates-card', en.topic.disk.dup.find, en.topic.disk.dup.title);
      // Found once, each card then offers "Show the list".
      await opensOn('.big-files-card', 'Show the list', en.topic.disk.big.title);
      await opensOn('.duplicates-card', 'Show the list', en.topic.disk.dup.title);
    });

    await check('focus: "Show the list" of adware lands on the first row of each list', async () => {
      const en = catalogue('en');
      for (const card of ['Chrome', en.topic.adware.notify.title, en.topic.adware.recent.title]) {
        await nav('Home');
        await page.getByRole('button', { name: new RegExp(`^${en.home.tiles.adware.title}`) }).click();
        await page.getByRole('heading', { level: 1, name: en.topic.adware.title }).waitFor();
        const section = page.locator('section.card').filter({ has: page.getByRole('heading', { level: 2, name: new RegExp(card) }) });
        await section.getByRole('button', { name: 'Show the list' }).click();
        const want = await page.locator('.rows > li').first().evaluate((li) => li.textContent.trim().slice(0, 60));
        await eventually({ tag: 'LI', text: want, held: false }, `focus after showing the list of ${card}`);
      }
    });

    await check('heard: the feedback count is said near the limit only', async () => {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('tab', { name: 'About' }).click();
      const note = page.getByLabel("What worked, what didn't, what was confusing?");
      const heard = await hearing(page);
      await note.pressSequentially('The app is nice');
      await note.fill('a'.repeat(1798));
      await note.press('End');
      await note.pressSequentially('bc');
      const said = await saidBy(heard, '1,800 / 2,000');
      expectEqual(said, ['1,800 / 2,000'], 'said while typing');
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    await page.unroute(`${PRODUCT_API}/**`).catch(() => {});
    await page.evaluate((keys) => keys.forEach((k) => localStorage.removeItem(k)), KEYS).catch(() => {});
    await page.close();
  }
}

// The desktop shell on a Mac, answering what the frame and the family screen ask.
const shell = {
  answers: {
    computer_name: 'Study Mac',
    device_id: 'dev-focus',
    update_check: null,
    'plugin:deep-link|get_current': [],
    'plugin:autostart|is_enabled': true,
    mac_notify_status: 'denied',
  },
  quiet: ['tray_labels', 'tray_attention', 'upgrade_watch', 'mac_notify', 'plugin:event|unlisten'],
};

/** Leaving and joining the family, as the product API answers them at once. */
export async function familyFocusWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.setDefaultTimeout(15_000);
  await page.addInitScript(macShellStandIn, shell);
  let inFamily = true;
  await page.route(`${PRODUCT_API}/**`, (route) => {
    const routed = serviceRequest(route);
    if (!routed) return;
    const { path, reply } = routed;
    if (path === '/v1/register') return reply(200, { key: 'k-family-focus' });
    if (path === '/v1/usage') return reply(200, { remaining: 20, signedIn: true });
    if (path === '/v1/family') return inFamily ? reply(200, familyWithGran({ granHelp: 'done' })) : reply(404, null);
    if (path === '/v1/family/leave') inFamily = false;
    if (path === '/v1/family/join') inFamily = true;
    return reply(204, null);
  });
  const nav = (name) => page.locator('.tabs-nav').getByRole('button', { name: new RegExp(`^${name}`) }).click();
  const pane = page.locator('.family-pane');
  const screen = page.locator('.family-screen');
  const rows = page.getByRole('navigation', { name: "Your family's computers" });
  const eventually = (want, what) => until(() => focusOf(page), want, what, expectEqual);

  try {
    await start(page, server.url);

    await check('focus: leaving the family goes to the card that offers a code, and is said once', async () => {
      await nav('Family');
      await rows.getByRole('button', { name: /^This computer/ }).click();
      await pane.getByRole('button', { name: 'Leave the family' }).click();
      const heard = await hearing(page);
      await pane.getByRole('group').getByRole('button', { name: 'Leave the family' }).click();
      await screen.getByRole('heading', { name: 'Got a code from your family?' }).waitFor();
      await eventually({ tag: 'H2', text: 'Got a code from your family?', held: false }, 'focus after leaving');
      expectEqual(await saidBy(heard, 'You left the family.'), ['You left the family.'], 'said');
    });

    await check('focus: joining the family goes to the chosen computer in its list, and is said once', async () => {
      await screen.getByLabel('Family code').fill('ABCD-2345');
      const heard = await hearing(page);
      await screen.getByRole('button', { name: 'Join', exact: true }).click();
      await rows.waitFor();
      // The computer chosen first is the one worth a look: its row reads its name, then its state.
      await eventually({ tag: 'BUTTON', text: 'GrandmaWorth a look', held: false }, 'focus after joining');
      expectEqual(await rows.getByRole('button', { name: /^Grandma/ }).getAttribute('aria-current'), 'true', 'the row focused is the chosen one');
      expectEqual(await saidBy(heard, 'You joined your family'), ['You joined your family'], 'said');
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    await page.unroute(`${PRODUCT_API}/**`).catch(() => {});
    await page.evaluate((keys) => keys.forEach((k) => localStorage.removeItem(k)), KEYS).catch(() => {});
    await page.close();
  }
}
