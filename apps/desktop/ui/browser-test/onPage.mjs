// Finding words on the page the way a sighted owner does, and hearing what a
// screen reader was told.
//
// The page's announcer (a hidden live region) repeats outcomes a moment after
// they appear on screen, so a plain getByText can match both the line and the
// announcement and then fail Playwright's strict mode, or pass only when the
// run is slow. Tests find on-screen text with `shown`, which never matches the
// announcer, and read announcements on purpose with `announcer`/`announced`.

export const ANNOUNCER_ID = 'kolvex-announcer';

const pageOf = (scope) => (typeof scope.page === 'function' ? scope.page() : scope);

/** The text as shown on the page inside `scope` (a page or a locator), never the announcer. */
export function shown(scope, text, options) {
  return scope.getByText(text, options).and(pageOf(scope).locator(`:not(#${ANNOUNCER_ID})`));
}

/** The page's live region, to read what was announced. */
export function announcer(page) {
  return page.locator(`#${ANNOUNCER_ID}`);
}

/** Waits until the live region says exactly `text`; fails saying what it said instead. */
export async function announced(page, text, timeout = 15_000) {
  try {
    await page.waitForFunction(
      ([id, t]) => document.getElementById(id)?.textContent === t,
      [ANNOUNCER_ID, text],
      { timeout },
    );
  } catch {
    const said = await page.evaluate((id) => document.getElementById(id)?.textContent ?? null, ANNOUNCER_ID);
    throw new Error(`the live region says ${JSON.stringify(said)}, not ${JSON.stringify(text)}`);
  }
}

/**
 * Starts keeping everything the live region says from now on, each saying
 * once, in order; the returned function reads what was said so far.
 * Announcements are said in the order they were made, so once a later one
 * is heard, every earlier one has had its turn. `heard.say(text)` waits
 * until `text` was said since then (the region may still hold the same
 * words from before, so `announced` cannot tell).
 */
export async function hearing(page) {
  await page.evaluate((id) => {
    window.__heardObserver?.disconnect();
    const heard = (window.__heard = []);
    let last = document.getElementById(id)?.textContent ?? '';
    window.__heardObserver = new MutationObserver(() => {
      const text = document.getElementById(id)?.textContent ?? '';
      if (text === last) return;
      last = text;
      if (text !== '') heard.push(text);
    });
    window.__heardObserver.observe(document.body, { childList: true, subtree: true, characterData: true });
  }, ANNOUNCER_ID);
  const heard = () => page.evaluate(() => [...window.__heard]);
  heard.say = async (text, timeout = 15_000) => {
    try {
      await page.waitForFunction((t) => window.__heard.includes(t), text, { timeout });
    } catch {
      throw new Error(`the live region never said ${JSON.stringify(text)}; it said ${JSON.stringify(await heard())}`);
    }
  };
  return heard;
}

/** Waits until `read()` gives `want` (compared as JSON); fails naming what it gave last. */
export async function until(read, want, what, expectEqual) {
  const limit = Date.now() + 15_000;
  for (;;) {
    const got = await read();
    if (JSON.stringify(got) === JSON.stringify(want)) return;
    if (Date.now() > limit) return expectEqual(got, want, what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * A fresh start in English past the welcome screen: `keys` are removed from
 * the page's storage and `records` stored in their place before a reload.
 */
export async function startOnboarded(page, keys, records) {
  await page.evaluate(
    ([ks, rec]) => {
      localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en' }, version: 0 }));
      for (const k of ks) localStorage.removeItem(k);
      for (const [k, v] of Object.entries(rec)) localStorage.setItem(k, JSON.stringify(v));
    },
    [keys, records],
  );
  await page.reload();
  await page.getByRole('heading', { level: 1 }).first().waitFor();
}
