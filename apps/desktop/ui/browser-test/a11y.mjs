// What an owner who uses a screen reader, the keyboard alone or a zoomed
// window meets: axe-core's WCAG 2.1 A and AA rules on every main screen in
// both themes, a keyboard walk through a check and a fix's question, the
// header in the smallest window, and language names in their own language.

import { createRequire } from 'node:module';
import { CORS, standInProductApi } from './productApi.mjs';
import { ANNOUNCER_ID, announced, announcer } from './onPage.mjs';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const WCAG = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
// The speed test's service, as the page names it.
const SPEED_TEST = 'https://speed.cloudflare.com';
const SIGNED_IN = { via: { p: 'email', m: 'a***@example.com' }, ids: [{ p: 'email', m: 'a***@example.com' }] };

/**
 * The desktop shell as the network screen meets it: every diagnosis step
 * works, reported as the steps finish, and the Wi-Fi signal is known. The
 * frame's own commands answer nothing; any other command is refused.
 */
const shellStandIn = () => {
  const steps = ['adapter', 'connection', 'address', 'router', 'names', 'internet'];
  const report = { steps: steps.map((s) => [s, 'ok']), problem: null, wifi: true, vpn_active: false, admin_helper: false, demo: false };
  const quiet = ['tray_labels', 'tray_attention', 'upgrade_watch', 'update_check', 'plugin:event|unlisten'];
  const listeners = new Map();
  let sink = () => {};
  let nextId = 1;
  window.__KOLVEX__ = {
    invoke(name, argsJson) {
      const args = JSON.parse(argsJson);
      if (name === 'plugin:event|listen') {
        const id = nextId++;
        listeners.set(args.event, id);
        return Promise.resolve(String(id));
      }
      if (name === 'network_check') {
        for (const step of steps) sink('network-step', listeners.get('network-step') ?? 0, JSON.stringify({ step, state: 'ok' }));
        return Promise.resolve(JSON.stringify(report));
      }
      if (name === 'wifi_signal') return Promise.resolve('72');
      if (quiet.includes(name)) return Promise.resolve('null');
      return Promise.reject(`unknown command ${name}`);
    },
    setEventSink(s) {
      sink = s;
    },
  };
};

/** The public speed-test service, answered inside the browser: `fail` gives every download a 503. */
async function standInSpeedService(page, { fail }) {
  await page.route(`${SPEED_TEST}/**`, (route) => {
    const bytes = Number(new URL(route.request().url()).searchParams.get('bytes') ?? 0);
    if (fail() && bytes > 0) return route.fulfill({ status: 503, headers: CORS, body: '' });
    // A few megabytes stand in for the full download: the page measures whatever comes.
    return route.fulfill({ status: 200, headers: { ...CORS, 'content-type': 'application/octet-stream' }, body: Buffer.alloc(Math.min(bytes, 2_000_000)) });
  });
}

/**
 * A page of its own profile with stored preferences: signed in, animations
 * off so colours are measured at rest. Closing the page ends the profile.
 */
async function openPage(browser, url, prefs, problems, { shell = false } = {}) {
  const context = await browser.newContext({ locale: 'en-US' });
  await standInProductApi(context);
  const page = await context.newPage();
  page.once('close', () => void context.close().catch(() => {}));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  if (shell) await page.addInitScript(shellStandIn);
  await page.addInitScript(
    ({ prefs, account }) => {
      // Seeded once: a reload keeps what the page stored since.
      if (sessionStorage.getItem('a11y.seeded')) return;
      sessionStorage.setItem('a11y.seeded', '1');
      localStorage.setItem('kolvex.prefs', JSON.stringify({ state: prefs, version: 0 }));
      localStorage.setItem('kolvex.signedin', '1');
      localStorage.setItem('kolvex.account', JSON.stringify(account));
    },
    { prefs: { motion: false, language: 'en', ...prefs }, account: SIGNED_IN },
  );
  page.setDefaultTimeout(15_000);
  await page.goto(url);
  return page;
}

/** Serious and critical faults on the page as it stands, one line each. */
async function axeFaults(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  const result = await page.evaluate((tags) => window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] }), WCAG);
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) => v.nodes.map((n) => `${v.id} at ${n.target.join(' ')}: ${n.failureSummary?.split('\n')[1]?.trim() ?? ''}`));
}

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    const name = el.getAttribute('aria-label') ?? (el.getAttribute('aria-labelledby') ? document.getElementById(el.getAttribute('aria-labelledby'))?.textContent : el.textContent);
    return `${el.tagName.toLowerCase()}${el.getAttribute('role') ? `[${el.getAttribute('role')}]` : ''} ${String(name ?? '').trim()}`;
  });

async function tabTo(page, match, limit = 40) {
  const seen = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    const now = await focused(page);
    if (match.test(now)) return now;
    seen.push(now);
  }
  throw new Error(`Tab never reached ${match}; passed ${seen.join(' | ')}`);
}

export async function accessibilityChecks({ browser, url, check, expectEqual, catalogue, problems }) {
  const en = catalogue('en');

  for (const theme of ['light', 'dark']) {
    await check(`no serious accessibility fault on any main screen (${theme} theme)`, async () => {
      const faults = [];
      const scan = async (page, screen) => {
        await page.getByRole('heading', { level: 1 }).first().waitFor();
        for (const f of await axeFaults(page)) faults.push(`${screen}: ${f}`);
      };

      const welcome = await openPage(browser, url, { theme, onboarded: false }, problems);
      await welcome.getByRole('heading', { level: 1, name: en.welcome.title }).waitFor();
      await scan(welcome, 'first start');
      await welcome.close();

      const page = await openPage(browser, url, { theme, onboarded: true }, problems);
      const nav = (name) => page.getByRole('button', { name, exact: true }).click();
      const tile = (id) => page.getByRole('button', { name: new RegExp(`^${en.home.tiles[id].title}`) }).click();
      await scan(page, 'home before a check');
      await page.getByRole('button', { name: en.home.check }).click();
      const summary = page.getByRole('navigation', { name: en.topic.all.summary });
      await summary.waitFor({ timeout: 30_000 });
      await scan(page, 'check results');
      const areas = summary.getByRole('button');
      for (let i = 0, n = await areas.count(); i < n; i++) {
        await areas.nth(i).click();
        await scan(page, `area ${(await areas.nth(i).innerText()).split('\n')[0]}`);
      }
      await nav(en.nav.home);
      await scan(page, 'home after a check');
      for (const id of ['disk', 'slow', 'adware']) {
        await nav(en.nav.home);
        await tile(id);
        await page.getByRole('button', { name: en.results.back }).first().waitFor();
        await page.waitForFunction(() => !document.querySelector('.steps [data-state=busy]'));
        await scan(page, `topic ${id}`);
      }
      await nav(en.nav.home);
      await tile('disk');
      await page.getByRole('button', { name: /^Free / }).click();
      await page.getByRole('group', { name: en.results.cleanup.confirm }).waitFor();
      await scan(page, 'fix question');
      await page.getByRole('button', { name: en.results.cleanup.yes }).click();
      await page.getByRole('heading', { level: 1, name: en.done.title_all }).waitFor();
      await scan(page, 'done');
      await nav(en.nav.home);
      await tile('internet');
      await page.getByRole('heading', { level: 1, name: en.network.title }).waitFor();
      await scan(page, 'network');
      await nav(en.nav.home);
      await tile('fixes');
      await scan(page, 'repairs');
      await page.getByRole('button', { name: new RegExp(`^${en.repair.disk_check.title}`) }).click();
      await scan(page, 'repair disk check');
      for (const [name, screen] of [
        [en.nav.history, 'history'],
        [en.nav.assistant, 'assistant'],
        [en.nav.family, 'family'],
      ]) {
        await nav(name);
        await scan(page, screen);
      }
      await page.getByRole('button', { name: /^Notices/ }).click();
      await scan(page, 'notices');
      await nav(en.nav.settings);
      for (const tab of Object.keys(en.settings.tabs)) {
        await page.getByRole('tab', { name: en.settings.tabs[tab] }).click();
        await scan(page, `settings ${tab}`);
      }
      await page.close();
      expectEqual(faults, [], 'serious or critical faults');
    });
  }

  await check('by keyboard alone: a check, an area, a fix, its question, Cancel and Escape', async () => {
    const page = await openPage(browser, url, { theme: 'light', onboarded: true }, problems);
    await page.getByRole('heading', { level: 1 }).waitFor();
    await tabTo(page, new RegExp(`^button ${en.home.check}$`));
    await page.keyboard.press('Enter');
    await page.getByRole('navigation', { name: en.topic.all.summary }).waitFor({ timeout: 30_000 });
    const found = /^h1 I found \d+ things? worth fixing$/;
    await page.waitForFunction((source) => {
      const el = document.activeElement;
      return el?.tagName === 'H1' && new RegExp(source.slice(3)).test(el.textContent ?? '');
    }, found.source).catch(() => {});
    const heading = await focused(page);
    if (!found.test(heading)) throw new Error(`after the check focus is on ${heading}`);

    await tabTo(page, new RegExp(`^button ${en.topic.all.disk}`));
    await page.keyboard.press('Enter');
    const opener = await tabTo(page, /^button Free /);
    await page.keyboard.press('Enter');
    const question = `div[group] ${en.results.cleanup.confirm}`;
    expectEqual(await focused(page), question, 'focus when the question opens');
    // Focus on the group reads its name; no live region says the question a second time.
    await page.getByRole('group', { name: en.results.cleanup.confirm }).waitFor();
    // The page runs its timers in order: one queued now, longer than the
    // announcer's, runs after anything the opening asked a live region to say.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    expectEqual(await page.locator('[aria-live]').filter({ hasText: en.results.cleanup.confirm }).count(), 0, 'the question said again by a live region');
    await page.keyboard.press('Tab');
    expectEqual(await focused(page), `button ${en.results.cleanup.yes}`, 'first Tab in the question');
    await page.keyboard.press('Tab');
    expectEqual(await focused(page), `button ${en.results.restart.cancel}`, 'second Tab in the question');
    await page.keyboard.press('Enter');
    expectEqual(await focused(page), opener, 'focus after Cancel');

    await page.keyboard.press('Enter');
    expectEqual(await focused(page), question, 'focus when the question opens again');
    await page.keyboard.press('Escape');
    expectEqual([await page.getByRole('group', { name: en.results.cleanup.confirm }).count(), await focused(page)], [0, opener], 'after Escape');
    await page.getByRole('navigation', { name: en.topic.all.summary }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('navigation', { name: en.topic.all.summary }).waitFor({ state: 'detached' });
    await page.close();
  });

  await check('by keyboard alone: a fix and its undo keep focus while they run, and the undo\'s row, which takes focus, says what it did', async () => {
    const page = await openPage(browser, url, { theme: 'light', onboarded: true }, problems);
    await page.getByRole('button', { name: new RegExp(`^${en.home.tiles.adware.title}`) }).click();
    const sites = page.getByRole('button', { name: new RegExp(`^${en.topic.adware.notify.apply_other.replace('{{count}}', '\\d+')}$`) });
    await sites.waitFor();
    const count = Number((await sites.innerText()).match(/\d+/)[0]);
    // Where focus rests after each change of the page, from the press on.
    const follow = () =>
      page.evaluate((announcerId) => {
        const where = () => {
          const el = document.activeElement;
          if (!el || el === document.body) return 'body';
          if (el.classList.contains('change-row')) return `row ${el.className.split(' ')[1]}`;
          const off = (el.hasAttribute('disabled') ? '[disabled]' : '') + (el.getAttribute('aria-disabled') === 'true' ? '[aria-disabled]' : '');
          return `${el.tagName.toLowerCase()}${off} ${el.textContent.trim()}`;
        };
        const said = document.getElementById(announcerId);
        if (said) said.textContent = '';
        const seen = (window.focusSeen = []);
        const note = () => {
          const now = where();
          if (seen.at(-1) !== now) seen.push(now);
        };
        note();
        new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        document.addEventListener('focusin', note);
        document.addEventListener('focusout', () => setTimeout(note, 0));
      }, ANNOUNCER_ID);
    const history = async () => {
      // A second fix, so History holds one that can still be undone.
      await page.getByRole('button', { name: en.nav.home, exact: true }).click();
      await page.getByRole('button', { name: new RegExp(`^${en.home.tiles.adware.title}`) }).click();
      await sites.click();
      await page.getByRole('heading', { level: 1, name: en.done.title_all }).waitFor();
      await page.getByRole('button', { name: en.nav.history, exact: true }).click();
      await page.getByRole('heading', { level: 1, name: en.history.title }).waitFor();
    };
    const fixed = en.recipe.block_notifications;
    for (const [where, label, open, path, said] of [
      // where, the button, how to get there, where focus goes from the press on, what the focused row says
      ['the sites card', await sites.innerText(), null, [`button[aria-disabled] ${en.results.fixing}`, `h1 ${en.done.title_all}`], null],
      ['the done screen', en.done.undo, null, [`button[aria-disabled] ${en.done.undoing}`, 'row change-undone'], fixed.done_other.replace('{{count}}', count)],
      ['History', en.done.undo, history, [`button[aria-disabled] ${en.done.undoing}`, 'row change-undone'], fixed.history],
    ]) {
      if (open) await open();
      await tabTo(page, new RegExp(`^button ${label}$`));
      await follow();
      await page.keyboard.press('Enter');
      await page.waitForFunction((end) => window.focusSeen.at(-1) === end, path.at(-1)).catch(() => {});
      expectEqual(await page.evaluate(() => window.focusSeen), [`button ${label}`, ...path], `focus after pressing ${label} on ${where}`);
      // A screen reader reads the row; it is not announced as well (the undo walk hears that).
      if (said) expectEqual((await page.evaluate(() => document.activeElement.textContent)).includes(said), true, `the focused row names ${said}`);
    }
    await page.close();
  });

  await check('by keyboard alone: Get started leads to the home heading', async () => {
    const page = await openPage(browser, url, { theme: 'light', onboarded: false }, problems);
    await page.getByRole('heading', { level: 1, name: en.welcome.title }).waitFor();
    await tabTo(page, new RegExp(`^button ${en.welcome.start}$`));
    await page.keyboard.press('Enter');
    const home = `h1 ${en.home.title}`;
    await page.waitForFunction((name) => document.activeElement?.tagName === 'H1' && document.activeElement.textContent === name, en.home.title).catch(() => {});
    expectEqual(await focused(page), home, 'focus after Get started');
    await page.close();
  });

  await check('by keyboard alone: the speed test reads out its result, and its failure', async () => {
    const page = await openPage(browser, url, { theme: 'light', onboarded: true }, problems, { shell: true });
    let failing = false;
    await standInSpeedService(page, { fail: () => failing });
    await page.getByRole('button', { name: new RegExp(`^${en.home.tiles.internet.title}`) }).click();
    await page.getByRole('heading', { name: en.network.ok.title }).waitFor();
    const said = announcer(page);
    // The number is whatever this machine measured; the rest of the line is fixed.
    const pattern = (text) => text.replace(/[.*+?^$()|[\]\\]/g, '\\$&').replace(/\{\{[^}]+\}\}/g, '[\\d.,]+');
    const result = new RegExp(`^${pattern(en.repair.speed.result)} `);
    await tabTo(page, new RegExp(`^button ${en.repair.speed.run}$`));
    await page.keyboard.press('Enter');
    await said.filter({ hasText: result }).waitFor({ state: 'attached' });
    const whole = await said.textContent();
    expectEqual(Object.values(en.repair.speed.advice).some((a) => whole.endsWith(a)), true, `advice read out in "${whole}"`);
    // Focus never left the button, which only changed its label.
    expectEqual(await focused(page), `button ${en.repair.speed.again}`, 'focus after the result');
    failing = true;
    await page.keyboard.press('Enter');
    await announced(page, en.repair.speed.failed);
    expectEqual(await focused(page), `button ${en.repair.speed.run}`, 'focus after the failure');
    await page.close();
  });

  await check('the language list applies a language once chosen, and Escape in it stays in Settings', async () => {
    const page = await openPage(browser, url, { theme: 'light', onboarded: true }, problems);
    await page.getByRole('button', { name: en.nav.settings, exact: true }).click();
    await page.getByRole('combobox', { name: en.settings.language }).focus();
    for (const [keys, shown, applied] of [
      [['ArrowDown', 'ArrowDown'], 'de', 'en'],
      [['Escape'], 'en', 'en'],
      [['Escape'], 'en', 'en'],
      [['ArrowDown', 'ArrowDown', 'Enter'], 'de', 'de'],
      [['ArrowUp', 'Tab'], 'uk', 'uk'],
    ]) {
      for (const key of keys) await page.keyboard.press(key);
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('kolvex.prefs')).state.language);
      expectEqual([await page.locator('select').first().inputValue(), stored], [shown, applied], `list and stored language after ${keys.join(' ')}`);
      await page.waitForFunction((lang) => document.documentElement.lang === lang, applied);
      await page.getByRole('heading', { level: 1, name: catalogue(applied).settings.title }).waitFor();
    }
    await page.close();
  });

  await check('the header keeps every control in reach in a 480x320 window', async () => {
    const page = await openPage(browser, url, { theme: 'light', onboarded: true, language: 'de' }, problems);
    await page.setViewportSize({ width: 480, height: 320 });
    await page.getByRole('heading', { level: 1 }).waitFor();
    const cut = await page.locator('.topnav button').evaluateAll((buttons) =>
      buttons
        .filter((b) => {
          const r = b.getBoundingClientRect();
          const x = Math.min(Math.max(r.left + r.width / 2, 0), innerWidth - 1);
          const y = Math.min(Math.max(r.top + r.height / 2, 0), innerHeight - 1);
          const inside = r.width > 0 && r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight;
          return !inside || !b.contains(document.elementFromPoint(x, y));
        })
        .map((b) => b.getAttribute('aria-label') ?? b.textContent),
    );
    expectEqual(cut, [], 'header controls cut off or covered');
    expectEqual(await page.locator('.topnav button').count(), 8, 'header controls');
    await page.close();
  });

  await check('each language in the picker is marked with its own language', async () => {
    const page = await openPage(browser, url, { theme: 'light', onboarded: true }, problems);
    await page.getByRole('button', { name: en.nav.settings, exact: true }).click();
    const picker = page.getByRole('combobox', { name: en.settings.language });
    await picker.waitFor();
    const options = await picker.locator('option').evaluateAll((os) => os.map((o) => [o.value, o.lang]));
    // The first option follows the system and is written in the page's language.
    expectEqual([options.length, options.filter(([value, lang]) => value !== lang)], [20, []], 'options whose lang differs from their code');
    await page.close();
  });
}
