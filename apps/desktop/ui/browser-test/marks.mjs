// Marks as the browser draws them from the built style sheet, in both themes:
// every status dot in its own state's colour and sign, and the marks an owner
// needs to see a control or a state (field borders, the current row or tab,
// switch knobs, the disk bar's segments) at 3:1 or more against what they
// sit on (WCAG 1.4.11), with the disk bar's parts told apart by more than hue.

import { standInProductApi } from './productApi.mjs';

/** The sign each state's dot carries, besides its colour. */
const DOT_SIGNS = { ok: '"\u2713"', warn: '"!"', bad: '"\u00d7"', unknown: '"?"' };
const DOT_COLOURS = { ok: '--ok', warn: '--warn', bad: '--bad', unknown: '--muted' };

/**
 * The marks measured, with the part of the element that draws the mark and
 * what it must stand out from: `behind` is what shows around the element,
 * `own` the element's own background.
 */
const MARKS = [
  ['text field', 'input:not([type=checkbox]):not([type=radio]):not([type=range]):not([type=file]), textarea, select', 'border', ['behind']],
  ['current area row', '.area-row[aria-current=true]', 'border', ['behind', 'own']],
  ['active family row', '.family-row.active', 'border', ['behind', 'own']],
  ['current settings tab', '.tab.current', 'border', ['behind', 'own']],
  ['switch track', '.switch', 'fill', ['behind']],
  ['switch knob', '.switch-knob', 'fill', ['behind']],
  ['disk bar segment', '.disk-bar .seg', 'ink', ['behind']],
  ['disk legend swatch', '.legend .swatch', 'ink', ['behind']],
  ['status dot', '.dot:not(.none)', 'fill', ['behind']],
];

// Runs inside the page: colour arithmetic over computed styles.
function pageMeasure({ marks, dotSigns, dotColours }) {
  const rgba = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text ?? '');
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  };
  const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
  // The opaque colour behind an element: its ancestors' backgrounds laid over
  // each other, from the first opaque one up to the element.
  const behind = (el) => {
    const layers = [];
    for (let p = el.parentElement; p; p = p.parentElement) {
      const c = rgba(getComputedStyle(p).backgroundColor);
      if (c && c[3] > 0) layers.push(c);
      if (c && c[3] === 1) break;
    }
    return layers.reduceRight((under, top) => over(top, under), [255, 255, 255, 1]);
  };
  const own = (el) => {
    const c = rgba(getComputedStyle(el).backgroundColor);
    return c && c[3] > 0 ? over(c, behind(el)) : behind(el);
  };
  const lum = (c) =>
    c.slice(0, 3).reduce((s, v, i) => {
      const x = v / 255;
      return s + (x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4) * [0.2126, 0.7152, 0.0722][i];
    }, 0);
  const ratio = (a, b) => {
    const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const borders = (s) =>
    ['Top', 'Right', 'Bottom', 'Left']
      .filter((side) => parseFloat(s[`border${side}Width`]) >= 1 && s[`border${side}Style`] !== 'none')
      .map((side) => s[`border${side}Color`])
      .filter((c, i, all) => all.indexOf(c) === i)
      .map(rgba)
      .filter((c) => c && c[3] > 0);
  // Everything the element paints: its fill, the colours of a pattern, its borders.
  const inks = (el, part) => {
    const s = getComputedStyle(el);
    const fill = rgba(s.backgroundColor);
    const fills = fill && fill[3] > 0 ? [fill] : [];
    if (part === 'border') return borders(s);
    if (part === 'fill') return fills;
    const pattern = (s.backgroundImage.match(/rgba?\([^)]+\)/g) ?? []).map(rgba).filter((c) => c[3] > 0);
    return [...fills, ...pattern, ...borders(s)];
  };
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  };
  const name = (el) => `${el.className || el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') ?? el.labels?.[0]?.textContent ?? el.closest('label, li, button, p')?.textContent ?? '').trim().slice(0, 40)}"`;

  const faults = [];
  const seen = [];
  for (const [what, selector, part, against] of marks) {
    for (const el of document.querySelectorAll(selector)) {
      if (!shown(el)) continue;
      seen.push(what);
      const colours = inks(el, part);
      if (colours.length === 0) faults.push(`${what} ${name(el)}: draws no mark`);
      for (const c of colours) {
        const base = over(c, behind(el));
        for (const where of against) {
          const r = ratio(base, where === 'own' ? own(el) : behind(el));
          if (r < 3) faults.push(`${what} ${name(el)}: ${r.toFixed(2)}:1 against ${where}`);
        }
      }
    }
  }

  // The status dots: each names its state, and shows that state's colour and sign.
  const probe = document.createElement('span');
  document.body.append(probe);
  const token = (v) => {
    probe.style.backgroundColor = `var(${v})`;
    return getComputedStyle(probe).backgroundColor;
  };
  const dots = [];
  for (const el of document.querySelectorAll('.dot:not(.none)')) {
    if (!shown(el) || el.closest('.bell')) continue;
    const state = [...el.classList].map((c) => /^dot-(.+)$/.exec(c)?.[1]).find((s) => s in dotSigns);
    if (!state) {
      faults.push(`dot ${name(el)}: names no state`);
      continue;
    }
    dots.push(state);
    const s = getComputedStyle(el);
    const sign = getComputedStyle(el, '::before');
    if (s.backgroundColor !== token(dotColours[state])) faults.push(`${state} dot ${name(el)}: drawn in ${s.backgroundColor}, not ${token(dotColours[state])}`);
    if (sign.content !== dotSigns[state]) faults.push(`${state} dot ${name(el)}: sign ${sign.content}, not ${dotSigns[state]}`);
    const r = ratio(rgba(sign.color), rgba(s.backgroundColor));
    if (r < 3) faults.push(`${state} dot ${name(el)}: sign at ${r.toFixed(2)}:1`);
  }
  probe.remove();

  // The disk bar: its parts apart from each other, each in a pattern of its
  // own, and the legend drawn as the bar is.
  const pattern = (el) => {
    const s = getComputedStyle(el);
    const fill = rgba(s.backgroundColor);
    return `${fill && fill[3] > 0 ? 'filled' : 'hollow'} ${s.backgroundImage === 'none' ? 'plain' : 'patterned'} ${borders(s).length ? 'outlined' : 'open'}`;
  };
  for (const bar of document.querySelectorAll('.disk-bar')) {
    const segs = [...bar.querySelectorAll('.seg')].filter(shown);
    const kinds = segs.map(pattern);
    if (new Set(kinds).size !== kinds.length) faults.push(`disk bar segments share a pattern: ${kinds.join(', ')}`);
    for (let i = 1; i < segs.length; i++) {
      const gap = segs[i].getBoundingClientRect().left - segs[i - 1].getBoundingClientRect().right;
      if (gap < 2) faults.push(`disk bar segments ${segs[i - 1].className} and ${segs[i].className} ${gap.toFixed(1)} px apart`);
    }
    for (const sw of bar.parentElement.querySelectorAll('.legend .swatch')) {
      const seg = [...sw.classList].find((c) => c.startsWith('seg-'));
      const drawn = segs.find((x) => x.classList.contains(seg));
      if (drawn && pattern(drawn) !== pattern(sw)) faults.push(`legend ${seg} is ${pattern(sw)}, its segment ${pattern(drawn)}`);
    }
  }
  return { faults, seen, dots };
}

async function openPage(browser, url, prefs, problems) {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1120, height: 760 } });
  await standInProductApi(context);
  const page = await context.newPage();
  page.once('close', () => void context.close().catch(() => {}));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // A recent check with one bad and one warning area, so home lists both.
  await page.addInitScript((p) => {
    if (sessionStorage.getItem('marks.seeded')) return;
    sessionStorage.setItem('marks.seeded', '1');
    const at = Date.now();
    localStorage.setItem('kolvex.prefs', JSON.stringify({ state: p, version: 0 }));
    localStorage.setItem('kolvex.lastcheck', JSON.stringify({ at, found: 2 }));
    localStorage.setItem('kolvex.health', JSON.stringify({ state: { areas: { disk: { state: 'bad', at }, slow: { state: 'warn', at }, print: { state: 'ok', at } } }, version: 0 }));
  }, { motion: false, language: 'en', onboarded: true, familyShare: true, ...prefs });
  page.setDefaultTimeout(15_000);
  await page.goto(url);
  return page;
}

export async function markChecks({ browser, url, check, expectEqual, catalogue, problems }) {
  const en = catalogue('en');
  for (const theme of ['light', 'dark']) {
    await check(`status dots, field borders and state marks stand out (${theme} theme)`, async () => {
      const page = await openPage(browser, url, { theme }, problems);
      const faults = [];
      const seen = new Set();
      const dots = new Set();
      const measure = async (screen) => {
        await page.getByRole('heading', { level: 1 }).first().waitFor();
        const got = await page.evaluate(pageMeasure, { marks: MARKS, dotSigns: DOT_SIGNS, dotColours: DOT_COLOURS });
        for (const f of got.faults) faults.push(`${screen}: ${f}`);
        got.seen.forEach((w) => seen.add(w));
        got.dots.forEach((d) => dots.add(`${screen} ${d}`));
      };
      const nav = (name) => page.getByRole('button', { name, exact: true }).click();
      const tile = async (id) => {
        await nav(en.nav.home);
        await page.locator('.home-tile').filter({ hasText: en.home.tiles[id].title }).click();
      };

      await page.getByRole('button', { name: en.home.check }).click();
      const summary = page.getByRole('navigation', { name: en.topic.all.summary });
      await summary.waitFor({ timeout: 30_000 });
      await measure('check results');
      await tile('disk');
      await page.locator('.disk-bar').waitFor();
      await measure('disk');
      await nav(en.nav.home);
      await page.locator('.hero-item').first().waitFor();
      await measure('home');
      for (const id of ['print', 'sound', 'health', 'crashes']) {
        await tile(id);
        await page.locator('.card .dot').first().waitFor();
        await measure(`repair ${id}`);
      }
      await nav(en.nav.family);
      await page.locator('.family-row').first().waitFor();
      await measure('family');
      await page.locator('.family-row').filter({ hasText: en.family.this_computer }).click();
      await page.locator('.family-screen input:not([type])').first().waitFor();
      await measure('family, this computer');
      await page.getByRole('button', { name: en.family.ask.open }).click();
      await page.locator('.family-screen textarea').waitFor();
      await measure('family, ask for help');
      await nav(en.nav.assistant);
      await measure('assistant');
      await nav(en.nav.settings);
      for (const tab of ['general', 'account', 'about']) {
        await page.getByRole('tab', { name: en.settings.tabs[tab] }).click();
        await measure(`settings ${tab}`);
      }
      await page.getByRole('tab', { name: en.settings.tabs.account }).click();
      await page.getByRole('tabpanel').getByRole('button', { name: en.settings.sign_in }).click();
      await page.locator('.signin-flow input[type=email]').waitFor();
      await measure('sign-in');
      await page.close();
      expectEqual(faults, [], 'marks that do not stand out');
      expectEqual(MARKS.map(([what]) => what).filter((w) => !seen.has(w)), [], 'marks never met on the walk');
      // Every state is met, and the warnings of the repair cards, where a
      // card's own rule once painted them green.
      const met = [...dots];
      expectEqual([...new Set(met.map((d) => d.split(' ').pop()))].sort(), ['bad', 'ok', 'unknown', 'warn'], `states met: ${met.join(', ')}`);
      expectEqual(['home', 'repair print', 'repair sound', 'repair health', 'repair crashes'].filter((screen) => !dots.has(`${screen} warn`)), [], 'screens without a warning dot');
    });
  }
}
