// What the page sends to the product API, read back from the stand-in's
// record of every request of the whole run: nothing the owner would call
// personal may be in it. The walk here gives the page every chance to leak:
// inside a stand-in desktop shell on a Mac named after its owner, with a
// check whose findings name files and disks, a family whose computers carry
// people's names, and an owner who writes all of that into the assistant,
// a help request and a feedback note.

import { macShellStandIn } from './productApi.mjs';
import { shown } from './onPage.mjs';

// The simulated Mac (sim/macos): user ann, home /Users/ann, computer "Ann's
// MacBook Pro", backup disk "Backup Disk"; the files of the sample data; the
// family and the e-mail this walk gives the owner.
const COMPUTER = "Ann's MacBook Pro";
const EMAIL = 'ann.smith@example.org';
const FAMILY = ['Grandma Rose', "Ben's iMac"];
export const PERSONAL = [
  { what: 'home folder', re: /\/users\/ann\b/i },
  { what: 'user name', re: /\bann\b/i },
  { what: 'computer name', re: /ann[’']?s[\s-]*macbook[\s-]*pro/i },
  { what: 'family name', re: /grandma rose|ben[’']?s[\s-]*imac/i },
  { what: 'file name', re: /taxes 2024|holiday 2023|wedding|photos backup|xcode_15/i },
  { what: 'disk name', re: /backup disk/i },
  { what: 'e-mail', re: /ann\.smith/i },
];

// The two places where the owner sends something personal on purpose.
const DELIBERATE = [
  { path: '/v1/family/report', field: 'name' },
  { path: '/v1/restore/start', field: 'email' },
];

function withoutDeliberate(path, body) {
  const allowed = DELIBERATE.find((d) => d.path === path);
  if (!allowed || body === '') return body;
  try {
    const parsed = JSON.parse(body);
    delete parsed[allowed.field];
    return JSON.stringify(parsed);
  } catch {
    return body;
  }
}

/** Every personal string found in the recorded requests, with where it was. */
export function personalLeaks(requests) {
  const leaks = [];
  for (const r of requests) {
    let url = r.url;
    try {
      url = decodeURIComponent(r.url);
    } catch {
      // A malformed escape is searched as it stands.
    }
    const path = new URL(r.url).pathname;
    const parts = { url, headers: JSON.stringify(r.headers), body: withoutDeliberate(path, r.body) };
    for (const [where, text] of Object.entries(parts)) {
      for (const p of PERSONAL) {
        if (p.re.test(text)) leaks.push(`${p.what} in the ${where} of ${r.method} ${path}: ${text.match(p.re)[0]}`);
      }
    }
  }
  return leaks;
}

// A Mac's shell as the page meets it, answering what this walk needs.
function macShell(computer) {
  const finding = (id, severity, args, recipe_id = null, params = {}) => ({
    id, severity, title_key: `finding.${id}.title`, body_key: `finding.${id}.body`, args, recipe_id, params,
  });
  const scan = {
    findings: [
      finding('disk_low', 'slows_pc', { drive: 'Backup Disk', free_gb: 9, clean_bytes: 1_400_000_000 }, 'free_disk_space', { areas: ['user_temp'] }),
      finding('new_apps', 'suggestion', { count: 2, names: 'Taxes 2024.pdf, Holiday 2023.mov' }),
      finding('search_changed', 'suggestion', { host: 'Anns-MacBook-Pro.local', browser: 'safari' }),
    ],
    fine: ['internet'],
    defender_scan: false,
    demo: false,
  };
  const answers = {
    computer_name: computer,
    home_name: 'ann',
    device_id: 'dev-7f3a',
    scan,
    preview_fix: ['action.network.flush_dns'],
    update_check: null,
    'plugin:deep-link|get_current': [],
    'plugin:autostart|is_enabled': true,
    mac_notify_status: 'denied',
  };
  return { answers, quiet: ['tray_labels', 'tray_attention', 'upgrade_watch', 'mac_notify', 'plugin:event|unlisten'] };
}

// The product API for this walk: a key, a family of three, an assistant
// that answers, and plain success for the rest.
function walkAnswers(request) {
  const path = new URL(request.url()).pathname;
  const now = Date.now();
  const other = (id, name) => ({
    id,
    here: false,
    status: { name, checkedAt: new Date(now - 3_600_000).toISOString(), findings: [] },
    suggestions: [],
    help: [],
  });
  const bodies = {
    '/v1/register': { key: 'k-walk' },
    '/v1/usage': { remaining: 9, signedIn: false, signInWith: ['email'] },
    '/v1/family': {
      computers: [{ id: 'me', here: true, status: null, suggestions: [], help: [], linked: true }, other('g', FAMILY[0]), other('b', FAMILY[1])],
    },
    '/v1/chat': { text: 'Let us look at the disk first.', quick_replies: ['It is still slow'], remaining: 8 },
  };
  return { status: path in bodies ? 200 : 204, body: bodies[path] ?? null };
}

export async function privacyWalk({ context, server, api, check, expectEqual }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(macShellStandIn, macShell(COMPUTER));
  api.answerWith(walkAnswers);
  const sent = (path) => api.requests.filter((r) => new URL(r.url).pathname === path);
  try {
    await check('privacy walk: the assistant gets the question without names, files or addresses', async () => {
      await page.goto(server.url);
      await page.evaluate(() => {
        localStorage.setItem('kolvex.prefs', JSON.stringify({ state: { onboarded: true, language: 'en' }, version: 0 }));
        localStorage.removeItem('kolvex.license');
      });
      await page.reload();
      await page.getByRole('button', { name: 'Assistant', exact: true }).click();
      const ask = page.getByRole('textbox', { name: 'Your question' });
      const send = page.getByRole('button', { name: 'Send', exact: true });
      await ask.fill(
        `Ann’s MacBook Pro is slow since I copied /Users/ann/Documents/Taxes 2024.pdf and /Volumes/Backup Disk/Holiday 2023.mov ` +
          `to smb://anns-macbook-pro.local/Family Photos/ and file:///users/ann/Desktop/Wedding.mp4. Grandma Rose and Ben's iMac too. Mail ${EMAIL}`,
      );
      await send.click();
      await shown(page, 'Let us look at the disk first.').waitFor();
      await ask.fill('Still slow, ann’s macbook pro');
      await send.click();
      await shown(page, 'Let us look at the disk first.').nth(1).waitFor();
      expectEqual(sent('/v1/chat').length, 2, 'chat requests');
      const last = JSON.parse(sent('/v1/chat')[1].body);
      expectEqual(last.history.map((h) => h.role), ['user', 'assistant'], 'history');
      expectEqual(last.message, 'Still slow, [name]', 'message');
    });

    await check('privacy walk: a help request and switching sharing on', async () => {
      await page.getByRole('button', { name: 'Family', exact: true }).click();
      const rows = page.getByRole('navigation', { name: "Your family's computers" });
      await rows.getByRole('button', { name: /^This computer/ }).click();
      expectEqual(sent('/v1/family/report').length, 0, 'reports before sharing is on');
      await page.getByRole('switch', { name: "Let my family see this computer's check" }).click();
      await page.getByRole('button', { name: 'Ask family for help' }).click();
      await page.getByRole('radio', { name: 'Something else' }).check();
      await page.getByRole('textbox', { name: 'What happened?' }).fill(`Ann's MacBook Pro: /Users/ann/Documents/Taxes 2024.pdf won't open, ask Grandma Rose`);
      await page.getByRole('button', { name: 'Send', exact: true }).click();
      await shown(page, "Sent. They'll see it in Kolvex.").waitFor();
      const reports = sent('/v1/family/report');
      expectEqual(reports.length, 1, 'reports after sharing is on');
      expectEqual(JSON.parse(reports[0].body).name, COMPUTER, 'shared name');
    });

    await check('privacy walk: a feedback note and an e-mail to sign in', async () => {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('tab', { name: 'About' }).click();
      await page.getByRole('textbox', { name: "What worked, what didn't, what was confusing?" }).fill(`My ${COMPUTER} lost /Volumes/Backup Disk. Write to ${EMAIL}`);
      await page.getByRole('button', { name: 'Send feedback' }).click();
      await shown(page, 'Thank you! We got your note.').waitFor();
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await page.getByRole('textbox', { name: 'Or get an email: your address' }).fill(EMAIL);
      await page.getByRole('button', { name: 'Send the email' }).click();
      await page.getByRole('heading', { name: 'Check your email' }).waitFor();
      expectEqual(sent('/v1/feedback').length, 1, 'feedback notes');
      expectEqual(JSON.parse(sent('/v1/restore/start')[0].body).email, EMAIL, 'sign-in address');
      expectEqual(errors, [], 'page errors');
    });
  } finally {
    api.answerWith(null);
    await page.evaluate(() => localStorage.removeItem('kolvex.license')).catch(() => {});
    await page.close();
  }
}
