// What the owner typed and did not send, against what they deleted: a
// conversation deleted for good, cleared in the settings or pushed out by
// the 31st takes its unsent text along, even one not opened since the page
// started, and a reload never brings that text back. A damaged stored text
// far longer than its box shows cut to the box.

import { PRODUCT_API, serviceRequest } from './productApi.mjs';
import { shown, startOnboarded } from './onPage.mjs';

const KEYS = ['kolvex.chats', 'kolvex.drafts', 'kolvex.license', 'kolvex.license.auto'];

// Saved conversations as the page stores them, newest first.
const savedChats = (titles) => ({
  state: { chats: titles.map((title, i) => ({ id: `c${i}x`, title, at: 1_700_000_000_000 - i * 60_000, msgs: [{ from: 'user', text: title }] })) },
  version: 1,
});

export async function draftsKeptWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.setDefaultTimeout(15_000);
  await page.route(`${PRODUCT_API}/**`, (route) => {
    const routed = serviceRequest(route);
    if (!routed) return;
    const { path, reply } = routed;
    if (path === '/v1/register') return reply(200, { key: 'k-drafts' });
    if (path === '/v1/usage') return reply(200, { remaining: 20 });
    if (path === '/v1/chat') return reply(200, { text: 'Try a restart.' });
    return reply(204, null);
  });

  const nav = (name) => page.getByRole('button', { name, exact: true }).click();
  const ask = page.getByRole('textbox', { name: 'Your question' });
  const past = page.getByRole('complementary', { name: 'Earlier conversations' });
  const entry = (title) => past.getByRole('listitem').filter({ hasText: title });
  // A fresh start over the given stored records.
  const startWith = (records) => startOnboarded(page, KEYS, records);
  const storedDrafts = () => page.evaluate(() => JSON.parse(localStorage.getItem('kolvex.drafts') ?? 'null')?.state ?? null);
  const storedIds = () => page.evaluate(() => (JSON.parse(localStorage.getItem('kolvex.chats') ?? 'null')?.state?.chats ?? []).map((c) => c.id));
  // Whether `text` is anywhere the page keeps or shows: stored drafts, the question box, the page.
  const anywhere = async (text) => ({
    stored: JSON.stringify(await storedDrafts()).includes(text),
    shown: (await page.evaluate((t) => document.body.innerText.includes(t) || [...document.querySelectorAll('input, textarea')].some((f) => f.value.includes(t)), text)),
  });
  const nowhere = { stored: false, shown: false };

  try {
    await page.goto(server.url);

    await check('unsent text: a conversation deleted for good without being opened takes its text along, also after a reload', async () => {
      const unsent = 'Half a question about the printer';
      await startWith({ 'kolvex.chats': savedChats(['The printer jams', 'The screen is dark']), 'kolvex.drafts': { state: { texts: {}, chats: { c0x: unsent }, blank: null }, version: 0 } });
      await nav('Assistant');
      await entry('The printer jams').getByRole('button', { name: 'Delete', exact: true }).click();
      await past.getByRole('group', { name: 'Delete this conversation for good?' }).getByRole('button', { name: 'Delete', exact: true }).click();
      await entry('The printer jams').waitFor({ state: 'detached' });
      expectEqual(await anywhere(unsent), nowhere, 'the unsent text after deleting');
      await page.reload();
      await nav('Assistant');
      await entry('The screen is dark').waitFor();
      expectEqual([await ask.inputValue(), await anywhere(unsent)], ['', nowhere], 'the question box and the text after a reload');
      // A question asked now starts a conversation of its own, never one under the deleted id.
      await ask.fill('The sound is gone');
      await ask.press('Enter');
      await page.getByRole('log').getByText('Try a restart.').waitFor();
      const ids = await storedIds();
      expectEqual([ids.length, ids.includes('c0x'), ids.includes('c1x')], [2, false, true], 'stored conversations');
    });

    await check('unsent text: history cleared in the settings, the assistant never opened, takes every unsent text along', async () => {
      const unsent = 'Something about the Wi-Fi';
      await startWith({ 'kolvex.chats': savedChats(['The Wi-Fi drops']), 'kolvex.drafts': { state: { texts: {}, chats: { c0x: unsent }, blank: null }, version: 0 } });
      await nav('Settings');
      await page.getByRole('tab', { name: 'AI assistant' }).click();
      await page.getByRole('button', { name: 'Delete conversation history' }).click();
      await shown(page, 'Conversation history deleted.').waitFor();
      expectEqual(await anywhere(unsent), nowhere, 'the unsent text after clearing');
      await page.reload();
      await nav('Assistant');
      expectEqual([await ask.inputValue(), await anywhere(unsent), await storedIds()], ['', nowhere, []], 'after a reload');
    });

    await check('unsent text: the oldest conversation pushed out by the 31st takes its text along', async () => {
      const unsent = 'An old thought never sent';
      const titles = Array.from({ length: 30 }, (_, i) => `Question ${i + 1}`);
      await startWith({ 'kolvex.chats': savedChats(titles), 'kolvex.drafts': { state: { texts: {}, chats: { c29x: unsent, c0x: 'kept for the newest' }, blank: null }, version: 0 } });
      await nav('Assistant');
      await ask.fill('The 31st question');
      await ask.press('Enter');
      await page.getByRole('log').getByText('Try a restart.').waitFor();
      const ids = await storedIds();
      expectEqual([ids.length, ids.includes('c29x')], [30, false], 'stored conversations');
      expectEqual([await anywhere(unsent), (await storedDrafts()).chats.c0x], [nowhere, 'kept for the newest'], 'unsent texts');
      await page.reload();
      await nav('Assistant');
      expectEqual(await anywhere(unsent), nowhere, 'the unsent text after a reload');
    });

    await check('unsent text: a damaged stored text of 3 MB shows cut to its box', async () => {
      // As much as storage takes: 3 MB in Home's box, less in the others.
      const huge = 'x'.repeat(3_000_000);
      const long = 'x'.repeat(300_000);
      await startWith({
        'kolvex.chats': savedChats(['The fan is loud']),
        'kolvex.drafts': { state: { texts: { 'home.ask': huge, 'family.help.text': long }, chats: { c0x: long }, blank: null }, version: 0 },
      });
      await nav('Home');
      expectEqual((await ask.inputValue()).length, 2000, "Home's question box");
      // Typing goes on at the end of what is kept.
      await ask.press('End');
      await ask.press('Backspace');
      await ask.type('y');
      expectEqual([(await ask.inputValue()).length, (await ask.inputValue()).endsWith('xy')], [2000, true], "Home's question box after typing");
      await nav('Assistant');
      await entry('The fan is loud').getByRole('button', { name: /The fan is loud/ }).click();
      await page.getByRole('log').getByText('The fan is loud').waitFor();
      expectEqual((await ask.inputValue()).length, 2000, "the conversation's question box");
      await nav('Family');
      const pane = page.locator('.family-pane');
      await page.getByRole('navigation', { name: "Your family's computers" }).getByRole('button', { name: /^This computer/ }).click();
      await pane.getByRole('button', { name: 'Ask family for help' }).click();
      expectEqual((await pane.getByLabel('What happened?').inputValue()).length, 280, 'the help request box');
      const stored = await page.evaluate(() => (localStorage.getItem('kolvex.drafts') ?? '').length);
      expectEqual(stored < 10_000, true, `stored drafts of ${stored} characters`);
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    await page.unroute(`${PRODUCT_API}/**`).catch(() => {});
    await page.evaluate((keys) => keys.forEach((k) => localStorage.removeItem(k)), KEYS).catch(() => {});
    await page.close();
  }
}
