// What the page itself may not do, tried in the running program after the
// walk: reach an origin its content security policy does not name, and
// leave pages behind with window.open. Each answer is a list of failures.

import { setTimeout as sleep } from 'node:timers/promises';

export const API_ORIGIN = 'https://api.kolvex.app';
export const OUTSIDE_ORIGIN = 'https://outside.example';
export const PROBE_PATH = '/__policy-probe';

/**
 * The page fetches the probe address from the product's API and from an
 * origin outside its policy. The walk's internet serves both (see walk.mjs),
 * so only the policy can refuse one of them. `requested` lists the addresses
 * that reached the walk's internet.
 */
export async function policyHolds(page, requested) {
  const failures = [];
  const probe = await page.eval(`(async () => {
    const violations = [];
    const note = (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI);
    document.addEventListener('securitypolicyviolation', note);
    const outcome = async (url) => {
      try {
        const res = await fetch(url, { cache: 'no-store' });
        return 'answered ' + res.status + ' ' + (await res.text());
      } catch (e) {
        return 'refused';
      }
    };
    const api = await outcome(${JSON.stringify(API_ORIGIN + PROBE_PATH)});
    const outside = await outcome(${JSON.stringify(OUTSIDE_ORIGIN + PROBE_PATH)});
    // The report of a blocked request comes as an event of its own, after
    // the fetch has failed.
    for (const until = Date.now() + 30000; Date.now() < until; ) {
      if (violations.some((v) => v.startsWith('connect-src'))) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    document.removeEventListener('securitypolicyviolation', note);
    return { api, outside, violations };
  })()`);
  if (probe.api !== 'answered 200 probe') failures.push(`the page could not reach the product's API: ${probe.api}`);
  if (probe.outside !== 'refused') failures.push(`the page reached ${OUTSIDE_ORIGIN}: ${probe.outside}`);
  if (!probe.violations.some((v) => v.startsWith('connect-src') && v.includes('outside.example')))
    failures.push(`no policy violation reported for ${OUTSIDE_ORIGIN}: ${JSON.stringify(probe.violations)}`);
  if (requested.some((u) => u.startsWith(OUTSIDE_ORIGIN)))
    failures.push(`a request to ${OUTSIDE_ORIGIN} left the program`);
  if (!requested.includes(API_ORIGIN + PROBE_PATH)) failures.push('the request to the product API never left the program');
  return failures;
}

/** The pages the web engine holds, from the DevTools port's list. */
async function pages(port) {
  const res = await fetch(`http://127.0.0.1:${port}/json/list`);
  return (await res.json()).filter((t) => t.type === 'page').map((t) => t.url);
}

/**
 * window.open without an address, or with about:blank, opens nothing; no
 * page may be left behind in the engine for it.
 */
export async function noPagesLeftBehind(page, port) {
  const before = await pages(port);
  await page.eval(`(() => {
    for (let i = 0; i < 3; i += 1) window.open('');
    window.open('about:blank');
    window.open('', '_blank', 'noopener');
    return true;
  })()`);
  await sleep(1500);
  const after = await pages(port);
  return after.length > before.length
    ? [`window.open left ${after.length - before.length} pages behind: ${JSON.stringify(after)}`]
    : [];
}

/**
 * Page script cannot read the computer's files, even with its content
 * security policy out of the way (as the DevTools port can put it): the
 * page is loaded again with the policy bypassed, which an address outside
 * the policy answering shows, and a fetch of a file:// address must still
 * be refused.
 */
export async function localFilesUnreadable(page) {
  const failures = [];
  await page.eval('(window.__kolvexBeforeReload = true)');
  await page.cdp.send('Page.setBypassCSP', { enabled: true });
  await page.cdp.send('Page.reload', { ignoreCache: true });
  const end = Date.now() + 30_000;
  for (;;) {
    const loaded = await page
      .eval("!window.__kolvexBeforeReload && document.readyState === 'complete'")
      .catch(() => false);
    if (loaded) break;
    if (Date.now() > end) return ['the page did not load again with its policy bypassed'];
    await sleep(200);
  }
  const probe = await page.eval(`(async () => {
    const outcome = async (url) => {
      try {
        const res = await fetch(url, { cache: 'no-store' });
        return 'answered ' + res.status + ' ' + (await res.text()).slice(0, 80);
      } catch (e) {
        return 'refused';
      }
    };
    return {
      outside: await outcome(${JSON.stringify(OUTSIDE_ORIGIN + PROBE_PATH)}),
      file: await outcome('file:///etc/hostname'),
    };
  })()`);
  await page.cdp.send('Page.setBypassCSP', { enabled: false });
  if (probe.outside !== 'answered 200 probe')
    failures.push(`the policy was not bypassed, so the file test proves nothing: ${probe.outside}`);
  if (probe.file !== 'refused') failures.push(`the page read file:///etc/hostname: ${probe.file}`);
  return failures;
}
