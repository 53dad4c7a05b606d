// Compares two builds of the page: gzip size of everything it ships and of
// what it loads to show its first screen, and the time to its first
// contentful paint in Chromium with the processor slowed down four times
// (CDP CPU throttling), runs alternating between the builds. Then, in the
// all-languages build at normal speed, the time from choosing a language in
// the settings to its texts being on the page: the first time (its catalogue
// is read then) against choosing it again (catalogue already there).

import { createRequire } from 'node:module';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '../../apps/desktop/ui');
const { chromium } = createRequire(join(ui, 'package.json'))('playwright-core');
const { serveFolder } = await import(join(ui, 'browser-test/serve.mjs'));
const { catalogue, LANGUAGES } = await import(join(ui, 'browser-test/catalogues.mjs'));
const CHROMIUM = process.env.KOLVEX_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const [allDir, enDir, runsArg] = process.argv.slice(2);
const runs = Number(runsArg ?? 15);

function files(dir) {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    return statSync(p).isDirectory() ? files(p) : [p];
  });
}
const gzipOf = (f) => gzipSync(readFileSync(f), { level: 9 }).length;
function gzipBytes(dir) {
  return files(dir)
    .filter((f) => /\.(js|css|html)$/.test(f))
    .reduce((sum, f) => sum + gzipOf(f), 0);
}
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const builds = [
  { name: 'all languages', dir: allDir },
  { name: 'English only', dir: enDir },
];
for (const b of builds) {
  b.gzip = gzipBytes(b.dir);
  b.server = await serveFolder(b.dir);
  b.times = [];
  b.rendered = [];
  b.loaded = new Set();
}


/** Milliseconds from the menu's change to the settings heading in `code`. */
async function switchTo(page, code) {
  await page.evaluate((want) => {
    window.__switched = new Promise((ok) => {
      let t0 = 0;
      document.addEventListener('change', () => (t0 = performance.now()), { capture: true, once: true });
      new MutationObserver((_, o) => {
        if (t0 && document.querySelector('h1')?.textContent === want) {
          o.disconnect();
          ok(performance.now() - t0);
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  }, catalogue(code).settings.title);
  await page.getByRole('combobox').selectOption(code);
  return page.evaluate(() => window.__switched);
}

async function languageSwitches(browser, url) {
  const context = await browser.newContext({ locale: 'en-US' });
  const page = await context.newPage();
  await page.goto(url);
  await page.evaluate(() => localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en' }, version: 0 })));
  await page.reload();
  await page.getByRole('button', { name: catalogue('en').nav.settings, exact: true }).click();
  await page.getByRole('heading', { level: 1, name: catalogue('en').settings.title }).waitFor();
  const out = { first: [], again: [] };
  for (const pass of ['first', 'again']) {
    for (const code of [...LANGUAGES.filter((c) => c !== 'en'), 'en']) out[pass].push(await switchTo(page, code));
  }
  await context.close();
  return out;
}

let switchTimes;
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
try {
  for (let i = 0; i < runs + 1; i++) {
    for (const b of i % 2 ? builds : [...builds].reverse()) {
      const context = await browser.newContext();
      const page = await context.newPage();
      page.on('response', (r) => {
        const path = new URL(r.url()).pathname;
        b.loaded.add(path.endsWith('/') ? `${path}index.html` : path);
      });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
      // The moment React has put the page's heading into the document.
      await page.addInitScript(() => {
        new MutationObserver((_, o) => {
          if (document.querySelector('h1')) {
            window.__rendered = performance.now();
            o.disconnect();
          }
        }).observe(document, { childList: true, subtree: true });
      });
      await page.goto(b.server.url);
      await page.locator('h1').waitFor();
      const fcp = await page.evaluate(
        () =>
          new Promise((ok) => {
            const seen = performance.getEntriesByName('first-contentful-paint')[0];
            if (seen) return ok(seen.startTime);
            new PerformanceObserver((l) => ok(l.getEntries()[0].startTime)).observe({ type: 'paint', buffered: true });
          }),
      );
      const rendered = await page.evaluate(() => window.__rendered);
      if (i > 0) {
        // the first round only warms up the browser
        b.times.push(fcp);
        b.rendered.push(rendered);
      }
      await context.close();
    }
  }
  switchTimes = await languageSwitches(browser, builds[0].server.url);
} finally {
  await browser.close();
  for (const b of builds) await b.server.close();
}

const [all, en] = builds;
for (const b of builds) {
  // What the first screen needed, fonts aside (they are compressed already).
  b.startGzip = [...b.loaded].filter((p) => /\.(js|css|html)$/.test(p)).reduce((sum, p) => sum + gzipOf(join(b.dir, p)), 0);
  console.log(
    `${b.name.padEnd(14)} gzip ${String(b.gzip).padStart(7)} B, loaded at start ${String(b.startGzip).padStart(7)} B   4x slower CPU, median of ${b.times.length}: rendered ${median(b.rendered).toFixed(0)} ms, first paint ${median(b.times).toFixed(0)} ms`,
  );
}
const ratio = (a, b) => (a / b).toFixed(3);
console.log(
  `ratio all/English-only: size ${ratio(all.gzip, en.gzip)}, loaded at start ${ratio(all.startGzip, en.startGzip)}, rendered ${ratio(median(all.rendered), median(en.rendered))}, first paint ${ratio(median(all.times), median(en.times))}`,
);
const max = (xs) => Math.max(...xs);
console.log(
  `language switch at normal speed, ${switchTimes.first.length} languages: first time median ${median(switchTimes.first).toFixed(1)} ms (longest ${max(switchTimes.first).toFixed(1)} ms), ` +
    `again median ${median(switchTimes.again).toFixed(1)} ms (longest ${max(switchTimes.again).toFixed(1)} ms); ratio first/again ${ratio(median(switchTimes.first), median(switchTimes.again))}`,
);
