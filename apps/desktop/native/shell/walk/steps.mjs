// The owner's walk through every screen of the desktop program. Each step
// saves a picture of the screen it ends on; a failed step is reported and the
// walk goes on from the home screen.

import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

const run = promisify(execFile);

const DONE_TITLE = /^(Done|Nothing was fixed|Fixed \d+ of \d+)$/;
const CONFIRM = /^(Yes, go ahead|Yes, clean up|Yes, restart|Yes, move them|Yes, update|Move to Trash|Yes)/;

export async function steps(page, { sim }) {
  const failures = [];
  const step = async (name, fn) => {
    try {
      await fn();
      const notices = await page.notices();
      if (notices.length > 0) throw new Error(`error notice on the page: ${notices.join(' | ')}`);
      await page.shot(name);
      console.log(`ok   ${name}`);
    } catch (e) {
      failures.push(`${name}: ${e?.message ?? e}`);
      console.log(`FAIL ${name}`);
      await page.shot(`${name}-failed`).catch(() => {});
    }
  };
  const home = async () => {
    await page.press('Home', { within: 'nav' });
    await page.waitText(/Check my computer/);
  };
  const area = (label) => page.press(new RegExp(`^${label}`), { within: 'nav[aria-label=Summary]' });
  const checkResults = async () => {
    await home();
    await page.press('Check my computer');
    await page.waitHeading(/^(I found \d+ things? worth fixing|Everything looks fine)$/, 120_000);
  };
  // Presses through to a fix's done screen, confirming when asked, and
  // fails unless it reports the fix done.
  const fixTo = async (name, presses) => {
    for (const label of presses) await page.press(label);
    const title = await page.until(
      `(() => {
        const h = (document.querySelector('h1') || {}).textContent || '';
        if (${DONE_TITLE}.test(h)) return h;
        const b = Array.from(document.querySelectorAll('button')).find((x) => !x.disabled && x.offsetParent !== null &&
          ${CONFIRM}.test(x.textContent.trim()));
        if (b) b.click();
        return '';
      })()`,
      (h) => h !== '',
      `${name} to end on its done screen`,
      60_000,
    );
    await page.shot(name);
    if (title !== 'Done') throw new Error(`the done screen says "${title}": ${(await page.text()).slice(0, 600)}`);
    await page.press('Back to Home');
  };
  const quickFix = (card) => async () => {
    await home();
    await page.press(/^Quick fixes/);
    await page.press(new RegExp(`^${card}`));
    await fixTo(`quick-fix ${card}`, [new RegExp(`^(Restart|Clear|Rebuild|Check) `, '')]);
  };

  await step('first-start', async () => {
    await page.waitText(/Get started/, 60_000);
  });
  await step('home', async () => {
    await page.press('Get started');
    await page.waitHeading(/^Let's check if everything is OK$/);
  });
  await step('full-check', checkResults);

  // Every area of the check, as the summary lists them.
  const areas = await page.eval(`Array.from(document.querySelectorAll('nav[aria-label=Summary] button'))
    .map((b) => b.querySelector('span:not(.sr-only):not(.dot)')?.textContent ?? b.textContent)`);
  for (const label of areas ?? []) {
    await step(`area ${label}`, async () => {
      await area(label);
      await page.until("(document.querySelector('.area-detail h2') || {}).textContent || ''", (t) => t !== '', `the ${label} area`);
    });
  }

  // The Mac's last macOS update is months old; the silent security data that
  // came since does not count as one.
  await step('updates are old', async () => {
    await area('Speed');
    await page.waitText(/macOS hasn't updated for \d+ days/);
  });

  // Every fix the check offers, each to its done screen.
  await step('fix start-up apps', async () => {
    await checkResults();
    await area('Speed');
    await page.press('Show the list');
    await page.press(/opens when you log in$/);
    await fixTo('start-up apps done', [/^Turn off \d+ apps? at start-up$/]);
  });
  await step('fix notification sites', async () => {
    await checkResults();
    await area('Protection and browsers');
    await fixTo('notification sites done', [/^Turn off \d+ sites?$/]);
  });
  await step('fix app updates', async () => {
    await home();
    await page.press(/^Updates/);
    await page.press(/^Update \d+ (apps?|programs?)$/);
    await fixTo('app updates done', []);
  });

  await step('close a busy app', async () => {
    await home();
    await page.press(/^Computer is slow/);
    await page.press("See what's busy now");
    await fixTo('busy app closed', [/^Close Photo Studio$/]);
  });
  await step('move a new app to the Trash', async () => {
    await home();
    await page.press(/^Ads and unwanted programs/);
    await page.press('Show the list', { card: 'Recently installed programs' });
    await page.press('Remove');
    await fixTo('new app in the Trash', [/^Yes, remove Notes Pro$/]);
  });
  // macOS gives no other program a say over a browser's extensions, so the
  // page names the unknown one and opens Chrome's own list, where the owner
  // turns it off; it offers no fix that could only fail.
  await step('unknown browser extension', async () => {
    await home();
    await page.press(/^Ads and unwanted programs/);
    await page.press('Show the list', { card: 'Chrome' });
    await page.waitText(/Shopping Deals Finder/);
    if ((await page.buttons()).some((b) => /^Turn off/.test(b))) throw new Error('a Mac is offered to turn off an extension');
    await page.press('Open Chrome extensions');
  });

  // The repairs.
  await step('printer', async () => {
    await home();
    await page.press(/^Printer/);
    await fixTo('print queue done', ['Clear the print queue']);
  });
  await step('test page', async () => {
    await home();
    await page.press(/^Printer/);
    const button = `Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Print a test page' && !b.disabled)`;
    await page.until(`!!${button}`, (v) => v, 'the test page button');
    // The print window is the system's own dialog, outside the page, and the
    // page waits for it: it is pressed from a timer and closed from outside,
    // as the owner would.
    await page.eval(`setTimeout(() => ${button}.click(), 0)`);
    await closePrintDialog();
    await page.waitText(/The print window is open/);
  });
  await step('sound', async () => {
    await home();
    await page.press(/^Sound/);
    await page.waitText(/Sound plays through MacBook Pro Speakers/);
    await fixTo('sound output done', [/^Play through Jabra Speak 510$/]);
  });
  for (const card of ["Dock or Finder", "Some websites", 'Bluetooth', 'Spotlight', 'Text looks wrong', 'Files open in']) {
    await step(`quick fix ${card}`, quickFix(card));
  }
  await step('disk check', async () => {
    await home();
    await page.press(/^Quick fixes/);
    await page.press(/^Disk check/);
    await page.press('Check the disk');
    await page.until(
      "document.body.innerText",
      (t) => /The disk check found no errors/.test(t) && !/Checking the disk/.test(t),
      'the disk check',
      120_000,
    );
  });
  for (const tile of ['Hardware health', 'Crashes and freezes', 'Backup']) {
    await step(`repair ${tile}`, async () => {
      await home();
      await page.press(new RegExp(`^${tile}`));
      await page.waitHeading(new RegExp(`^${tile}$`));
    });
  }

  // The network diagnosis finds the simulated Mac's internet working, and
  // offers the speed test.
  await step('network diagnosis', async () => {
    await home();
    await page.press(/^Internet problems/);
    await page.until(
      "document.body.innerText",
      (t) => /Check again/.test(t) && !/Checking…/.test(t),
      'the diagnosis to finish',
      120_000,
    );
    const text = await page.text();
    if (!/Your internet works/.test(text) || !/Measure the speed/.test(text))
      throw new Error(`the diagnosis did not find the internet working: ${text.slice(0, 800)}`);
  });
  await step('speed test', async () => {
    await page.press('Measure the speed');
    await page.waitText(/\d Mbit\/s download|Couldn't measure the speed/, 90_000);
    const text = await page.text();
    if (!/\d Mbit\/s download/.test(text)) throw new Error(`no speed was measured: ${text.slice(0, 800)}`);
  });

  // The disk screen's clean-up, then big files and duplicates from it.
  await step('clean up the disk', async () => {
    await home();
    await page.press(/^Disk is full/);
    await page.waitText(/18 GB free of 494(\.\d)? GB/);
    await fixTo('disk clean-up done', [/^Free \d/]);
  });
  await step('big files', async () => {
    await home();
    await page.press(/^Disk is full/);
    await page.press(/^(Show big files|Show the list)$/, { card: 'Big files' });
    await page.waitText(/Choose the files you no longer need/, 60_000);
  });
  await step('move a big file to the Trash', async () => {
    await page.press(/Holiday in Lisbon/);
    await fixTo('big file done', [/^Move \d+ files? (\(.*\) )?to the Trash$/]);
  });
  await step('duplicates', async () => {
    await home();
    await page.press(/^Disk is full/);
    await page.press(/^(Show the list|Find duplicate files|Look for duplicates)$/, { card: 'Duplicate files' });
    await page.waitText(/Garden photos/, 90_000);
  });
  await step('move the extra copies to the Trash', async () => {
    await fixTo('duplicates done', [/^Move \d+ (extra )?(copy|copies)/]);
  });

  // Every change undone from History.
  await step('history', async () => {
    await page.press('History', { within: 'nav' });
    await page.waitHeading(/^History of changes$/);
  });
  await step('undo from history', async () => {
    // Visible Undo buttons, and whether an undo failed: pressed, the button
    // gives way to its question or to the undo under way.
    const undoState = `[Array.from(document.querySelectorAll('button'))
      .filter((b) => b.offsetParent !== null && b.textContent.trim() === 'Undo').length,
      /Couldn't undo/.test(document.body.innerText)]`;
    for (let i = 0; i < 20; i++) {
      const [before] = await page.eval(undoState);
      const pressed = await page.press(/^Undo$/, { optional: true });
      if (pressed === null) break;
      await page.until(undoState, ([now, failed]) => now < before || failed, 'the undo to start', 60_000);
      await page.press(CONFIRM, { optional: true });
      await page.until('document.body.innerText', (t) => !/Undoing/.test(t), 'the undo to finish', 60_000);
    }
    const text = await page.text();
    if (/Couldn't undo/.test(text)) throw new Error(`an undo failed: ${text.slice(0, 800)}`);
    if (!existsSync(join(sim, 'Applications/Notes Pro.app'))) throw new Error('Notes Pro is still in the Trash');
  });

  // The restart the check offers goes last: the simulated Mac then counts
  // its time running from now.
  await step('restart the computer', async () => {
    await checkResults();
    await area('Speed');
    await page.press('Restart now');
    await page.press(/^Yes, restart$/);
    // On a Mac the computer would now go down; the simulated one only
    // records that it was asked to.
    const calls = join(sim, '.sim/calls.log');
    const end = Date.now() + 60_000;
    while (!readFileSync(calls, 'utf8').includes('aevtrrst')) {
      if (Date.now() > end) throw new Error('the Mac was never asked to restart');
      await sleep(200);
    }
  });

  await step('settings', async () => {
    await page.press('Settings');
    await page.waitHeading(/^Settings$/);
  });
  return failures;
}

// Closes the system print dialog the program opened, by its window title.
async function closePrintDialog() {
  const end = Date.now() + 60_000;
  while (Date.now() < end) {
    try {
      const { stdout } = await run('xdotool', ['search', '--name', '^Print$']);
      const id = stdout.trim().split('\n')[0];
      if (id) {
        await run('xdotool', ['windowfocus', '--sync', id, 'key', 'Escape']);
        return;
      }
    } catch {
      // not open yet
    }
    await sleep(300);
  }
  throw new Error('the print window never opened');
}
