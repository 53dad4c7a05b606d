// Loads the built page in Debian's Chromium, as the owner's web view would,
// and checks what only a real browser shows: the page renders, a sample check
// runs, the language switches, and preferences survive a reload.
//
// Usage: node browser-test/run.mjs [dist folder]

import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serveFolder } from './serve.mjs';
import { shown } from './onPage.mjs';
import { newerFeatures } from './compat.mjs';
import { sentRequests, standInProductApi } from './productApi.mjs';
import { personalLeaks, privacyWalk } from './privacy.mjs';
import { assistantSessionWalk } from './assistantSession.mjs';
import { assistantOnceWalk } from './assistantOnce.mjs';
import { draftsKeptWalk } from './draftsKept.mjs';
import { familyFocusWalk, focusHeardWalk } from './focusHeard.mjs';
import { outcomesHeardWalk } from './outcomesHeard.mjs';
import { koreanLinesWalk } from './koreanLines.mjs';
import { familyOnceWalk, familyShareOnceWalk } from './familyOnce.mjs';
import { doneMarksWalk, ownerReturnsWalk, undoHeardOnceWalk } from './ownerReturns.mjs';
import { accessibilityChecks } from './a11y.mjs';
import { markChecks } from './marks.mjs';
import { ownerReadsChecks } from './ownerReads.mjs';
import { catalogue, LANGUAGES } from './catalogues.mjs';


const dist = resolve(process.argv[2] ?? 'dist');
export const CHROMIUM = process.env.KOLVEX_CHROMIUM ?? '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const results = [];
async function check(name, fn) {
  try {
    await fn();
    results.push([name, null]);
    console.log(`ok   ${name}`);
  } catch (e) {
    results.push([name, e]);
    console.log(`FAIL ${name}\n     ${String(e?.message ?? e).split('\n').join('\n     ')}`);
  }
}
function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

await check('the built page uses nothing newer than Chrome 102', async () => {
  expectEqual(newerFeatures(dist), [], 'newer features');
});

const server = await serveFolder(dist);
const profile = mkdtempSync(join(tmpdir(), 'kolvex-browser-'));
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    locale: 'en-US',
    timeout: 60_000,
  });
  const api = await standInProductApi(context);
  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.setDefaultTimeout(15_000);

  const html = (name) => page.evaluate((n) => document.documentElement.getAttribute(n), name);
  // Texts that do not fit their box: an element whose own text runs past its
  // edge, unless the element scrolls by design or is there for screen
  // readers only (a one-pixel box).
  const overflowing = () =>
    page.evaluate(() => {
      const out = [];
      for (const el of document.body.querySelectorAll('*')) {
        if (el.clientWidth <= 1 || ![...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
        const style = getComputedStyle(el);
        if (/auto|scroll/.test(style.overflowX)) continue;
        if (el.scrollWidth > el.clientWidth + 1) out.push(el.textContent.trim().slice(0, 60));
      }
      return out;
    });

  await check('the page renders its frame in the system language', async () => {
    await page.goto(server.url);
    await page.getByRole('heading', { level: 1, name: catalogue('en').welcome.title }).waitFor();
    expectEqual(await html('lang'), 'en', 'lang');
    expectEqual(await page.evaluate(() => localStorage.getItem('kolvex.migrated.vrn')), '1', 'migration marker');
    expectEqual(await page.getByRole('navigation').count(), 0, 'navigation before onboarding');
  });

  await check('getting started shows the home screen and its navigation', async () => {
    await page.getByRole('button', { name: 'Get started' }).click();
    await page.getByRole('heading', { level: 1, name: "Let's check if everything is OK" }).waitFor();
    await page.getByRole('button', { name: 'Home', exact: true }).and(page.locator('[aria-current=page]')).waitFor();
    await page.getByRole('button', { name: 'History', exact: true }).click();
    await page.getByRole('heading', { level: 1, name: catalogue('en').history.title }).waitFor();
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('heading', { level: 1, name: catalogue('en').settings.title }).waitFor();
  });

  await check('home tiles lead to the network and repair screens', async () => {
    const en = catalogue('en');
    await page.getByRole('button', { name: 'Home', exact: true }).click();
    await page.getByRole('button', { name: new RegExp(`^${en.home.tiles.internet.title}`) }).click();
    await page.getByRole('heading', { level: 1, name: en.network.title }).waitFor();
    await page.getByRole('heading', { name: en.network.problem.router_unreachable.title }).waitFor();
    await page.getByRole('button', { name: en.results.back }).click();
    await page.getByRole('button', { name: new RegExp(`^${en.home.tiles.fixes.title}`) }).click();
    await page.getByRole('button', { name: new RegExp(`^${en.repair.disk_check.title}`) }).click();
    await page.getByRole('button', { name: en.repair.fix.disk_check }).waitFor();
    await page.getByRole('button', { name: 'Home', exact: true }).click();
  });

  await check('a narrow window hides the wordmark and shows it again when wide', async () => {
    const size = page.viewportSize();
    await page.setViewportSize({ width: 520, height: 700 });
    await page.locator('.topnav .wordmark').waitFor({ state: 'detached' });
    await page.setViewportSize(size ?? { width: 1120, height: 720 });
    await page.locator('.topnav .wordmark').waitFor();
  });

  await check('a full sample check shows its progress, then its areas', async () => {
    await page.getByRole('button', { name: 'Home', exact: true }).click();
    await page.getByRole('button', { name: 'Check my computer' }).click();
    await page.getByRole('heading', { level: 1, name: catalogue('en').topic.all.checking }).waitFor();
    await page.getByRole('heading', { level: 1, name: /^I found \d+ things? worth fixing$/ }).waitFor();
    await shown(page, 'This is sample data', { exact: false }).waitFor();
    const areas = page.getByRole('navigation', { name: 'Summary' });
    await areas.getByRole('button', { name: /^Speed/ }).click();
    await page.getByRole('heading', { level: 2, name: 'Slow computer' }).waitFor();
    await areas.getByRole('button', { name: /^Internet/ }).click();
    await page.getByRole('heading', { level: 2, name: 'Internet' }).waitFor();
    await areas.getByRole('button', { name: /^Protection and browsers/ }).click();
    await page.getByRole('heading', { level: 2, name: 'Ads and unwanted programs' }).waitFor();
    if (process.env.KOLVEX_SCREENSHOT) await page.screenshot({ path: process.env.KOLVEX_SCREENSHOT, fullPage: true });
  });

  await check('every language shows the check results without a raw key', async () => {
    for (const code of LANGUAGES) {
      await page.evaluate((c) => {
        const stored = JSON.parse(localStorage.getItem('kolvex.prefs') ?? '{}');
        localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { ...stored.state, language: c }, version: 0 }));
      }, code);
      await page.reload();
      await page.getByRole('button', { name: catalogue(code).home.check }).click();
      await page.getByRole('navigation', { name: catalogue(code).topic.all.summary }).waitFor({ timeout: 30_000 });
      const text = await page.evaluate(() => document.body.innerText);
      const raw = text.match(/\b[a-z_]+(\.[a-z0-9_]+){2,}\b/);
      expectEqual([code, raw?.[0] ?? null], [code, null], 'raw key on the page');
      expectEqual([code, await overflowing()], [code, []], 'texts that do not fit');
    }
    await page.evaluate(() => {
      const stored = JSON.parse(localStorage.getItem('kolvex.prefs') ?? '{}');
      localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { ...stored.state, language: null }, version: 0 }));
    });
    await page.reload();
  });

  await check('a disk check offers a clean-up and the fix reaches the done screen', async () => {
    await page.getByRole('button', { name: catalogue('en').home.tiles.disk.title }).click();
    await page.getByRole('heading', { level: 1, name: 'Space on disk C' }).waitFor();
    await page.getByRole('button', { name: /^Free / }).click();
    await page.getByRole('button', { name: 'Yes, clean up' }).click();
    await page.getByRole('heading', { level: 1, name: catalogue('en').done.title_all }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
  });

  await check('preferences apply at once', async () => {
    await page.getByRole('radio', { name: 'Dark' }).check();
    await page.getByRole('switch', { name: 'Animations' }).click();
    await page.getByRole('combobox').selectOption('de');
    expectEqual(await html('lang'), 'de', 'lang');
    expectEqual(await html('data-theme'), 'dark', 'theme');
    expectEqual(await html('data-motion'), 'off', 'motion');
    await page.getByRole('heading', { level: 1, name: catalogue('de').settings.title }).waitFor();
  });

  await check('every language shows its own texts and no raw key', async () => {
    for (const code of LANGUAGES) {
      await page.getByRole('combobox').selectOption(code);
      await page.getByRole('heading', { level: 1, name: catalogue(code).settings.title }).waitFor();
      const text = await page.evaluate(() => document.body.innerText);
      const raw = text.match(/\b[a-z_]+(\.[a-z0-9_]+){2,}\b/);
      expectEqual([code, raw?.[0] ?? null], [code, null], 'raw key on the page');
      expectEqual([code, await overflowing()], [code, []], 'texts that do not fit');
    }
    await page.getByRole('combobox').selectOption('de');
  });

  await check('the two web faces draw every subset from the page\'s own files', async () => {
    // Each sample holds characters of one subset: latin, latin-ext, cyrillic, vietnamese.
    const samples = ['Ab', 'Čř', 'Жї', 'ạế'];
    const faces = await page.evaluate(
      (texts) =>
        Promise.all(
          ['400 16px "Kolvex Text"', '700 16px "Kolvex Display"'].flatMap((font) =>
            texts.map((t) =>
              document.fonts.load(font, t).then(
                (list) => `${font} ${t}: ${list.length && list.every((f) => f.status === 'loaded') ? 'loaded' : 'not loaded'}`,
                (e) => `${font} ${t}: ${e}`,
              ),
            ),
          ),
        ),
      samples,
    );
    const want = ['400 16px "Kolvex Text"', '700 16px "Kolvex Display"'].flatMap((font) => samples.map((t) => `${font} ${t}: loaded`));
    expectEqual(faces, want, 'faces');
    // The first paint never waits for a face.
    const display = await page.evaluate(() => [...document.fonts].filter((f) => /Kolvex/.test(f.family)).map((f) => f.display));
    expectEqual([display.length, [...new Set(display)]], [8, ['swap']], 'font-display');
  });

  await check('preferences survive a reload', async () => {
    await page.reload();
    // The home title follows the last check, which earlier steps ran.
    await page.getByRole('button', { name: catalogue('de').home.check }).waitFor();
    await page.getByRole('button', { name: catalogue('de').nav.settings, exact: true }).click();
    expectEqual(await html('lang'), 'de', 'lang');
    expectEqual(await html('data-theme'), 'dark', 'theme');
    expectEqual(await html('data-motion'), 'off', 'motion');
    expectEqual(await page.getByRole('combobox').inputValue(), 'de', 'language menu');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('kolvex.prefs') ?? 'null'));
    expectEqual([stored?.version, stored?.state?.language, stored?.state?.theme, stored?.state?.motion], [0, 'de', 'dark', false], 'stored prefs');
  });

  await check('step icons keep their size where a German label wraps in the smallest window', async () => {
    const de = catalogue('de');
    const size = page.viewportSize();
    await page.setViewportSize({ width: 960, height: 640 });
    try {
      await page.getByRole('button', { name: de.nav.home, exact: true }).click();
      await page.getByRole('button', { name: new RegExp(`^${de.home.tiles.internet.title}`) }).click();
      await page.getByRole('heading', { level: 1, name: de.network.title }).waitFor();
      await page.locator('.steps .step[data-state="failed"]').first().waitFor();
      const icons = await page.locator('.steps .step > .icon').evaluateAll((els) =>
        els.map((e) => [Math.round(e.getBoundingClientRect().width), Math.round(e.getBoundingClientRect().height)]),
      );
      expectEqual(icons.length > 0 && icons.every(([w, h]) => w === 18 && h === 18), true, `step icon sizes ${JSON.stringify(icons)}`);
    } finally {
      await page.setViewportSize(size ?? { width: 1120, height: 720 });
    }
  });

  await check('a corrupt stored preference reads as its default', async () => {
    await page.evaluate(() =>
      localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'xx', theme: 'dark', motion: 'no' }, version: 0 })),
    );
    await page.reload();
    await page.getByRole('heading', { level: 1 }).waitFor();
    expectEqual([await html('lang'), await html('data-theme'), await html('data-motion')], ['en', 'dark', null], 'page');
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
  });

  await check('following the system language again', async () => {
    await page.getByRole('combobox').selectOption('');
    expectEqual(await html('lang'), 'en', 'lang');
  });

  // A stand-in for the desktop shell, injected before the page's scripts as
  // the shell does, answering the few commands the frame sends at start.
  const shellStandIn = ({ mac }) => {
    if (mac) Object.defineProperty(navigator, 'userAgent', { get: () => 'Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0) AppleWebKit/537.36' });
    const answers = {
      'update_check': '"9.9.9"',
      'plugin:window|is_maximized': 'false',
      'plugin:deep-link|get_current': '["kolvex://join/abcd-efgh"]',
      'plugin:autostart|is_enabled': 'true',
      'plugin:notification|is_permission_granted': 'false',
      'mac_notify_status': '"denied"',
    };
    const quiet = ['tray_labels', 'tray_attention', 'upgrade_watch', 'mac_notify', 'plugin:window|minimize', 'plugin:event|unlisten'];
    let nextId = 1;
    window.__calls = [];
    window.__KOLVEX__ = {
      invoke(name, argsJson) {
        window.__calls.push([name, JSON.parse(argsJson)]);
        if (name === 'plugin:event|listen') return Promise.resolve(String(nextId++));
        if (name in answers) return Promise.resolve(answers[name]);
        if (quiet.includes(name)) return Promise.resolve('null');
        return Promise.reject(`unknown command ${name}`);
      },
      setEventSink(sink) {
        window.__sink = sink;
      },
    };
  };
  const callNames = (p) => p.evaluate(() => window.__calls.map(([n]) => n));

  await check('inside the desktop shell: title bar, update toast, deep link and tray texts', async () => {
    const shellPage = await context.newPage();
    await shellPage.addInitScript(shellStandIn, { mac: false });
    shellPage.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    await shellPage.goto(server.url);
    await shellPage.getByRole('heading', { level: 1, name: catalogue('en').family.title }).waitFor();
    await shown(shellPage, 'Kolvex 9.9.9 is ready').first().waitFor();
    await shellPage.getByRole('button', { name: 'Minimize' }).click();
    const names = await callNames(shellPage);
    for (const n of ['tray_labels', 'update_check', 'plugin:window|minimize', 'plugin:deep-link|get_current']) {
      expectEqual([n, names.includes(n)], [n, true], 'sent');
    }
    const top = await shellPage.locator('.topnav').evaluate((el) => el.getBoundingClientRect().top);
    expectEqual(top >= 32, true, 'navigation below the title bar');
    await shellPage.close();
  });

  await check('inside the desktop shell on a Mac: drag region, refused notifications, a notice of several lines', async () => {
    const macPage = await context.newPage();
    await macPage.addInitScript(shellStandIn, { mac: true });
    // An automatic check's notice names what it found, one title a line.
    const notice = { at: 1_700_000_000_000, title: 'The check found 2 things worth a look', body: 'Your disk is almost full\nVirus protection is off', go: 'results' };
    await macPage.addInitScript((n) => localStorage.setItem('kolvex.notices', JSON.stringify({ state: { list: [n], seen: 0, tabs: {} }, version: 0 })), notice);
    macPage.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    try {
      await macPage.goto(server.url);
      expectEqual(await macPage.evaluate(() => document.documentElement.classList.contains('mac')), true, 'mac class');
      const bar = await macPage.locator('.titlebar-mac').evaluate((el) => el.getBoundingClientRect().height);
      expectEqual([bar, await macPage.getByRole('button', { name: 'Minimize' }).count()], [28, 0], 'drag region');
      await macPage.getByRole('button', { name: /^Notices/ }).click();
      await macPage.getByRole('heading', { name: "macOS doesn't let Kolvex show notifications" }).waitFor();
      const row = macPage.locator('.change-notice').filter({ hasText: notice.title });
      const body = await row.locator('.change-body').evaluate((el) => el.innerText);
      // The date and time lead the first line.
      expectEqual(body.split('\n').map((l) => l.replace(/^.* · /, '')), ['Your disk is almost full', 'Virus protection is off'], 'notice lines');
    } finally {
      await macPage.evaluate(() => localStorage.removeItem('kolvex.notices')).catch(() => {});
      await macPage.close();
    }
  });

  await privacyWalk({ context, server, api, check, expectEqual });

  await assistantSessionWalk({ context, server, check, expectEqual });

  await assistantOnceWalk({ context, server, check, expectEqual });

  await draftsKeptWalk({ context, server, check, expectEqual });

  await focusHeardWalk({ context, server, check, expectEqual });

  await familyFocusWalk({ context, server, check, expectEqual });

  await outcomesHeardWalk({ context, server, check, expectEqual });

  await koreanLinesWalk({ context, server, check, expectEqual });

  await familyOnceWalk({ context, server, check, expectEqual });

  await familyShareOnceWalk({ context, server, check, expectEqual });

  await ownerReturnsWalk({ context, server, check, expectEqual });

  await doneMarksWalk({ context, server, check, expectEqual });

  await undoHeardOnceWalk({ context, server, check, expectEqual });

  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, timeout: 60_000 });
  try {
    await accessibilityChecks({ browser, url: server.url, check, expectEqual, catalogue, problems });
    await markChecks({ browser, url: server.url, check, expectEqual, catalogue, problems });
    await ownerReadsChecks({ browser, url: server.url, check, expectEqual, catalogue, problems });
  } finally {
    await browser.close().catch(() => {});
  }

  await check('nothing personal left the computer in any request of the run', async () => {
    expectEqual(personalLeaks(sentRequests), [], 'personal strings sent');
  });

  await check('no script errors along the way', async () => {
    expectEqual(problems, [], 'problems');
  });
} catch (e) {
  results.push(['browser start', e]);
  console.log(`FAIL browser start: ${e?.message ?? e}`);
} finally {
  await context?.close().catch(() => {});
  await server.close();
  rmSync(profile, { recursive: true, force: true });
}

const failed = results.filter(([, e]) => e).length;
console.log(`browser: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
