// What the owner reads and where focus lands around lists that grow or give
// way: the earlier-conversations column in every language in the smallest
// window, focus after opening an earlier conversation and after a startup
// list button, and Romanian numbers on a real result page.

import { shown } from './onPage.mjs';
import { standInProductApi } from './productApi.mjs';
import { LANGUAGES } from './catalogues.mjs';

const SMALLEST = { width: 960, height: 640 };

/** Saved conversations: long titles, one of a single long word, and one archived. */
function savedChats(now) {
  const chat = (id, title, ago, extra = {}) => ({
    id,
    title,
    at: now - ago,
    msgs: [
      { from: 'user', text: title },
      { from: 'local', text: `Answer about ${title.toLowerCase()}` },
    ],
    ...extra,
  });
  return [
    chat('c1', 'Why does my computer start so slowly every morning after the updates?', 60_000),
    chat('c2', 'Nyomtatóillesztőprogram-telepítésihibaüzenet', 26 * 3_600_000),
    chat('c3', 'The Wi-Fi drops when the microwave runs', 40 * 86_400_000),
    chat('c4', 'An old question about backups', 400 * 86_400_000, { archived: true }),
  ];
}

/** A page of its own profile with stored preferences and conversations; closing it ends the profile. */
async function openPage(browser, url, problems, { language = 'en', chats = [], viewport } = {}) {
  const context = await browser.newContext({ locale: 'en-US', ...(viewport ? { viewport } : {}) });
  await standInProductApi(context);
  const page = await context.newPage();
  page.once('close', () => void context.close().catch(() => {}));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.addInitScript(
    ({ prefs, chats }) => {
      // Seeded once: a reload keeps what the page stored since.
      if (sessionStorage.getItem('reads.seeded')) return;
      sessionStorage.setItem('reads.seeded', '1');
      localStorage.setItem('kolvex.prefs', JSON.stringify({ state: prefs, version: 0 }));
      localStorage.setItem('kolvex.chats', JSON.stringify({ state: { chats }, version: 1 }));
    },
    { prefs: { onboarded: true, motion: false, language }, chats },
  );
  page.setDefaultTimeout(15_000);
  await page.goto(url);
  return page;
}

/** What runs out of the earlier-conversations column or the window, and a title font other than the page's. */
const columnFaults = (page) =>
  page.evaluate(() => {
    const aside = document.querySelector('.assistant-past');
    const box = aside.getBoundingClientRect();
    const name = (el) => (el.textContent.trim() || el.className || el.tagName).slice(0, 40);
    const out = [];
    if (box.right > innerWidth + 0.5) out.push(`the column ends ${Math.round(box.right - innerWidth)} px past the window`);
    for (const el of aside.querySelectorAll('*')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0) continue;
      if (r.right > box.right + 0.5) out.push(`"${name(el)}" runs ${Math.round(r.right - box.right)} px past the column`);
      if (r.left < box.left - 0.5) out.push(`"${name(el)}" starts ${Math.round(box.left - r.left)} px before the column`);
      const ownText = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
      if (ownText && !/auto|scroll/.test(getComputedStyle(el).overflowX) && el.scrollWidth > el.clientWidth + 1) out.push(`"${name(el)}" does not fit its box`);
    }
    const body = getComputedStyle(document.body);
    for (const title of aside.querySelectorAll('.assistant-past-title')) {
      const own = getComputedStyle(title);
      if (own.fontFamily !== body.fontFamily || own.fontSize !== body.fontSize) out.push(`"${name(title)}" in ${own.fontSize} ${own.fontFamily}, not the page's ${body.fontSize} ${body.fontFamily}`);
    }
    return out;
  });

const focusedElement = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    return `${el.tagName.toLowerCase()} ${(el.getAttribute('aria-label') ?? el.textContent).trim().replace(/\s+/g, ' ').slice(0, 60)}`;
  });

export async function ownerReadsChecks({ browser, url, check, expectEqual, catalogue, problems }) {
  const en = catalogue('en');

  await check('the earlier-conversations column fits a 960x640 window in every language, its titles in the page\'s font', async () => {
    const page = await openPage(browser, url, problems, { chats: savedChats(Date.now()), viewport: SMALLEST });
    try {
      const faults = [];
      for (const code of LANGUAGES) {
        const texts = catalogue(code);
        await page.evaluate((c) => {
          const stored = JSON.parse(localStorage.getItem('kolvex.prefs') ?? '{}');
          localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { ...stored.state, language: c, pastHidden: false }, version: 0 }));
        }, code);
        await page.reload();
        await page.locator('.tabs-nav').getByRole('button', { name: texts.nav.assistant, exact: true }).click();
        const column = page.getByRole('complementary', { name: texts.assistant.past_title });
        const head = column.locator('.assistant-past-head');
        await head.getByRole('button', { name: texts.assistant.hide_past, exact: true }).waitFor();
        for (const f of await columnFaults(page)) faults.push(`${code}, list: ${f}`);
        // A deletion's question in place of its row's buttons.
        const row = column.getByRole('listitem').first();
        await row.getByRole('button', { name: texts.assistant.delete, exact: true }).click();
        const question = row.getByRole('group', { name: texts.assistant.delete_confirm });
        for (const f of await columnFaults(page)) faults.push(`${code}, deleting: ${f}`);
        await question.getByRole('button', { name: texts.assistant.voice.cancel, exact: true }).click();
        // The archive: its own heading and the way back.
        await column.locator(':scope > .btn').click();
        await head.getByRole('heading', { name: texts.assistant.archive_title }).waitFor();
        for (const f of await columnFaults(page)) faults.push(`${code}, archive: ${f}`);
        // Folded: only the toggle is left beside the chat.
        await head.getByRole('button', { name: texts.assistant.hide_past, exact: true }).click();
        await page.locator('.assistant-past.folded').getByRole('button', { name: texts.assistant.show_past, exact: true }).waitFor();
        for (const f of await columnFaults(page)) faults.push(`${code}, folded: ${f}`);
      }
      expectEqual(faults, [], 'what runs out of the column');
    } finally {
      await page.close();
    }
  });

  await check('by keyboard alone: opening an earlier conversation puts focus in its question field', async () => {
    const page = await openPage(browser, url, problems, { chats: savedChats(Date.now()) });
    try {
      await page.locator('.tabs-nav').getByRole('button', { name: en.nav.assistant, exact: true }).click();
      const column = page.getByRole('complementary', { name: en.assistant.past_title });
      const entry = column.getByRole('button', { name: /^The Wi-Fi drops when the microwave runs/ });
      await entry.focus();
      await page.keyboard.press('Enter');
      await page.getByRole('log').getByText('Answer about the wi-fi drops when the microwave runs').waitFor();
      expectEqual([await entry.count(), await focusedElement(page)], [0, `input ${en.assistant.input_label}`], 'focus after opening the conversation');
    } finally {
      await page.close();
    }
  });

  await check('by keyboard alone: "Show the list" and "Show N more" of the startup apps put focus on the first row they bring', async () => {
    const page = await openPage(browser, url, problems);
    try {
      // The row focus is on, by its place in the startup list, and its text.
      const focusedRow = () =>
        page.evaluate(() => {
          const el = document.activeElement;
          if (el?.tagName !== 'LI' || !el.classList.contains('startup-row')) return `not a startup row: ${el?.tagName} ${el?.textContent?.trim().slice(0, 40)}`;
          return `row ${[...el.parentElement.children].indexOf(el) + 1}: ${el.querySelector('.item-name').textContent}`;
        });
      const rowName = (n) => page.locator('.startup-row').nth(n).locator('.item-name').textContent();

      // The full check's slow area lists nothing until its button is pressed.
      await page.getByRole('button', { name: en.home.check }).click();
      const areas = page.getByRole('navigation', { name: en.topic.all.summary });
      await areas.waitFor({ timeout: 30_000 });
      await areas.getByRole('button', { name: new RegExp(`^${en.topic.all.slow}`) }).click();
      await page.getByRole('heading', { level: 2, name: en.topic.slow.section }).waitFor();
      await page.getByRole('button', { name: en.topic.disk.big.list, exact: true }).focus();
      await page.keyboard.press('Enter');
      await page.locator('.startup-row').first().waitFor();
      expectEqual(await focusedRow(), `row 1: ${await rowName(0)}`, 'focus after "Show the list"');

      // The slow topic on its own shows four rows, then the rest.
      await page.locator('.tabs-nav').getByRole('button', { name: en.nav.home, exact: true }).click();
      await page.getByRole('button', { name: new RegExp(`^${en.home.tiles.slow.title}`) }).click();
      const more = page.getByRole('button', { name: new RegExp(`^${en.topic.slow.startup.more_other.replace('{{count}}', '\\d+')}$`) });
      await more.focus();
      await page.keyboard.press('Enter');
      await page.locator('.startup-row').nth(4).waitFor();
      expectEqual(await focusedRow(), `row 5: ${await rowName(4)}`, 'focus after "Show N more"');
      await page.getByRole('button', { name: en.topic.slow.startup.fewer }).focus();
      await page.keyboard.press('Enter');
      expectEqual(await focusedElement(page), `button ${await more.textContent()}`, 'focus after "Show fewer"');
    } finally {
      await page.close();
    }
  });

  await check('Romanian puts "de" between a number from 20 up and its noun on the slow topic', async () => {
    const page = await openPage(browser, url, problems, { language: 'ro' });
    try {
      const ro = catalogue('ro');
      await page.getByRole('button', { name: new RegExp(`^${ro.home.tiles.slow.title}`) }).click();
      await page.getByRole('heading', { level: 1, name: ro.topic.slow.title }).waitFor();
      // The sample check found 61 days without updates and 21 days of running.
      await shown(page, 'Windows nu s-a mai actualizat de 61 de zile').first().waitFor();
      await shown(page, 'Computerul funcționează de 21 de zile.', { exact: false }).first().waitFor();
      expectEqual(await shown(page, /\b(61|21) zile\b/).count(), 0, 'numbers from 20 up without "de"');
    } finally {
      await page.close();
    }
  });
}
