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
