// Korean interface text breaks lines at spaces, never inside a word: a word
// split over two lines ("컴" / "퓨터를") reads as two words. The screens are
// drawn in Korean in the smallest window the program opens (960x640), and
// every Korean word on them must stand on one line, unless it is wider than
// its box and cannot.

import { catalogue } from './catalogues.mjs';

/** Korean words drawn over more than one line, with the text they are in. */
export const brokenWords = (page) =>
  page.evaluate(() => {
    const out = [];
    const root = document.querySelector('.frame') ?? document.body;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!el || el.closest('#kolvex-announcer, .sr-only') || el.getClientRects().length === 0) continue;
      // A word runs to a space; a bracket opening after it may start the next line ("못함" / "(DNS)").
      const words = /\(?[^\s(]+/g;
      for (let m = words.exec(node.textContent); m; m = words.exec(node.textContent)) {
        if (!/[\uac00-\ud7a3]/.test(m[0])) continue;
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const rects = [...range.getClientRects()].filter((r) => r.width > 0).sort((a, b) => a.top - b.top);
        const lines = rects.filter((r, i) => i === 0 || r.top - rects[i - 1].top > rects[i - 1].height / 2).length;
        const width = rects.reduce((sum, r) => sum + r.width, 0);
        if (lines > 1 && width < el.getBoundingClientRect().width) out.push(`${m[0]} in "${node.textContent.trim().slice(0, 40)}"`);
      }
    }
    return out;
  });

export async function koreanLinesWalk({ context, server, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.setDefaultTimeout(15_000);
  await page.setViewportSize({ width: 960, height: 640 });
  const ko = catalogue('ko');
  const nav = (name) => page.locator('.topnav').getByRole('button', { name: new RegExp(`^${name}`) }).first().click();
  try {
    await page.goto(server.url);
    await page.evaluate(() => localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'ko' }, version: 0 })));
    await page.reload();
    await page.getByRole('button', { name: ko.home.check }).waitFor();

    await check('Korean lines break between words, never inside one, at 960x640', async () => {
      const seen = {};
      const screens = [
        ['home', async () => nav(ko.nav.home)],
        ['results', async () => {
          await page.getByRole('button', { name: ko.home.check }).click();
          await page.getByRole('navigation', { name: ko.topic.all.summary }).waitFor({ timeout: 30_000 });
        }],
        ['slow computer', async () => {
          await nav(ko.nav.home);
          await page.getByRole('button', { name: new RegExp(`^${ko.home.tiles.slow.title}`) }).click();
          await page.getByRole('heading', { level: 1, name: ko.topic.slow.title }).waitFor({ timeout: 30_000 });
        }],
        ['internet', async () => {
          await nav(ko.nav.home);
          await page.getByRole('button', { name: new RegExp(`^${ko.home.tiles.internet.title}`) }).click();
          await page.getByRole('heading', { level: 1, name: ko.network.title }).waitFor();
        }],
        ['fixes', async () => {
          await nav(ko.nav.home);
          await page.getByRole('button', { name: new RegExp(`^${ko.home.tiles.fixes.title}`) }).click();
          await page.getByRole('button', { name: new RegExp(`^${ko.repair.disk_check.title}`) }).waitFor();
        }],
        ['assistant', async () => nav(ko.nav.assistant)],
        ['family', async () => nav(ko.nav.family)],
        ['history', async () => nav(ko.nav.history)],
        ['settings', async () => nav(ko.nav.settings)],
      ];
      for (const [name, open] of screens) {
        await open();
        await page.getByRole('heading', { level: 1 }).first().waitFor();
        seen[name] = await brokenWords(page);
      }
      expectEqual(seen, Object.fromEntries(screens.map(([name]) => [name, []])), 'words split over two lines');
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    await page.evaluate(() => localStorage.removeItem('kolvex.prefs')).catch(() => {});
    await page.close();
  }
}
