// Compares two builds of the page: gzip size of everything it ships and of
// what it loads to show its first screen, and the time to its first
// contentful paint in Chromium with the processor slowed down four times
// (CDP CPU throttling), runs alternating between the builds.

import { createRequire } from 'node:module';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '../../apps/desktop/ui');
const { chromium } = createRequire(join(ui, 'package.json'))('playwright-core');
const { serveFolder } = await import(join(ui, 'browser-test/serve.mjs'));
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
