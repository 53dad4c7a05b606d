// Walks the real desktop program end to end on a fresh copy of the simulated
// Mac, through its own page: first start, a full check and every area, every
// offered fix applied and then undone from History, the repairs, the network
// diagnosis and speed test, big files and duplicates, and settings. A picture
// of each screen is saved; any script error, error notice, fix that does not
// end done, or tool call the simulated Mac has no answer for fails the walk.
//
// Usage (under a display, e.g. xvfb-run):
//   node --experimental-websocket walk.mjs PROGRAM SIM_SOURCE OUT_FOLDER

import { spawn } from 'node:child_process';
import { closeSync, cpSync, existsSync, mkdirSync, openSync, readFileSync, rmSync, truncateSync, utimesSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Cdp, findPage } from './cdp.mjs';
import { Page } from './page.mjs';
import { steps } from './steps.mjs';
import { API_ORIGIN, OUTSIDE_ORIGIN, PROBE_PATH, localFilesUnreadable, noPagesLeftBehind, policyHolds } from './guards.mjs';
import { serveInternet } from '../../../../../sim/internet.mjs';

const [program, simSource, outArg] = process.argv.slice(2);
if (!program || !simSource || !outArg) {
  console.error('usage: walk.mjs PROGRAM SIM_SOURCE OUT_FOLDER');
  process.exit(2);
}
const out = resolve(outArg);
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

// A fresh copy of the simulated Mac: the program keeps its data inside it,
// so this is also its first start.
const sim = join(out, 'simulated-mac');
cpSync(resolve(simSource), sim, { recursive: true, verbatimSymlinks: true });
rmSync(join(sim, '.sim/calls.log'), { force: true });
rmSync(join(sim, '.sim/unanswered.log'), { force: true });
for (const line of readFileSync(join(sim, '.sim/folders'), 'utf8').split('\n')) {
  if (line.startsWith('/')) mkdirSync(join(sim, line), { recursive: true });
}

// Big files are kept out of the repository: Ann's video, the two copies of a
// download and the songs her music app keeps for playing offline, untouched
// for weeks, are made here, as sparse files that take no room.
const MiB = 1024 * 1024;
for (const [path, bytes, daysOld] of [
  ['Users/ann/Movies/Holiday in Lisbon.mov', 1500 * MiB, 0],
  ['Users/ann/Downloads/Garden photos.zip', 120 * MiB, 0],
  ['Users/ann/Documents/Garden photos copy.zip', 120 * MiB, 0],
  ['Users/ann/Library/Caches/com.spotify.client/Data/3f/3f9a1c07.file', 850 * MiB, 20],
]) {
  const file = join(sim, path);
  mkdirSync(dirname(file), { recursive: true });
  closeSync(openSync(file, 'w'));
  truncateSync(file, bytes);
  const then = Date.now() / 1000 - daysOld * 86_400;
  utimesSync(file, then, then);
}

// The simulated Mac's internet: its name service, the connectivity test and
// the secure port, on this machine. The program reads where they are when it
// starts.
const internet = await serveInternet(sim);

// The page's own requests never leave this machine either. The speed test's
// download service is answered here with a few hundred kilobytes however many
// the page asks for, so the measurement ends at once with a speed; besides,
// only the probe of the page's content security policy is answered, from the
// product's API and from an origin outside the policy alike.
const SPEED_TEST_ORIGIN = 'https://speed.cloudflare.com';
const SPEED_TEST_BODY = 400 * 1024;
const requested = [];
function answerPage(url) {
  requested.push(url);
  const u = new URL(url);
  if ((u.origin === API_ORIGIN || u.origin === OUTSIDE_ORIGIN) && u.pathname === PROBE_PATH) {
    const headers = { 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store', 'Content-Type': 'text/plain' };
    return { status: 200, headers, body: Buffer.from('probe') };
  }
  if (u.origin !== SPEED_TEST_ORIGIN) return null;
  const headers = { 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' };
  if (u.pathname !== '/__down') return { status: 404, headers, body: Buffer.alloc(0) };
  const asked = Number(u.searchParams.get('bytes'));
  const bytes = Number.isSafeInteger(asked) && asked > 0 ? Math.min(asked, SPEED_TEST_BODY) : 0;
  return { status: 200, headers: { ...headers, 'Content-Type': 'application/octet-stream' }, body: Buffer.alloc(bytes) };
}

async function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

const port = await freePort();
// Whatever the page's engine asks for before the walk answers its requests
// goes to a proxy that is not there, never out to this machine's network.
const noProxy = await freePort();
const env = {
  ...process.env,
  QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  QTWEBENGINE_CHROMIUM_FLAGS: [process.env.QTWEBENGINE_CHROMIUM_FLAGS, `--proxy-server=http://127.0.0.1:${noProxy}`]
    .filter(Boolean).join(' '),
  LANG: 'en_US.UTF-8',
  LANGUAGE: 'en',
};
if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
const child = spawn(program, ['--root', sim], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
const log = [];
child.stdout.on('data', (d) => log.push(String(d)));
child.stderr.on('data', (d) => log.push(String(d)));
let ended = null;
child.on('exit', (code, signal) => (ended = signal ?? code));

function stop() {
  internet.close();
  if (ended === null) {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // already gone
    }
  }
}
process.on('exit', stop);

let failures = [];
let page;
try {
  const url = await findPage(port, 'app://', 60_000);
  const cdp = await Cdp.connect(url);
  page = new Page(cdp, out);
  await page.start();
  await page.answerRequests(answerPage);
  if (process.env.KOLVEX_WALK_HOLD) {
    console.log(`walk: holding; DevTools page at ${url}`);
    await new Promise(() => {});
  }
  failures = await steps(page, { sim });
  for (const [name, check] of [
    ['content security policy', () => policyHolds(page, requested)],
    ['window.open', () => noPagesLeftBehind(page, port)],
    // Last: it loads the page again.
    ['local files', () => localFilesUnreadable(page)],
  ]) {
    const found = await check().catch((e) => [`stopped: ${e?.message ?? e}`]);
    console.log(`${found.length === 0 ? 'ok  ' : 'FAIL'} ${name}`);
    failures.push(...found.map((f) => `${name}: ${f}`));
  }
  cdp.close();
} catch (e) {
  failures.push(`walk stopped: ${e?.message ?? e}`);
  if (page) await page.shot('stopped').catch(() => {});
}

const unansweredLog = join(sim, '.sim/unanswered.log');
if (existsSync(unansweredLog)) {
  for (const call of readFileSync(unansweredLog, 'utf8').split('\n').filter(Boolean))
    failures.push(`the simulated Mac has no answer for: ${call}`);
}
if (page) for (const p of page.problems) failures.push(p);
if (ended !== null) failures.push(`the program ended early (${ended}):\n${log.join('').slice(-2000)}`);
for (const line of log.join('').split('\n')) {
  if (/single-instance|Cannot listen for later launches/.test(line)) failures.push(`the program said: ${line}`);
}
const exited = ended === null ? new Promise((r) => child.once('exit', r)) : null;
stop();
// The program has a while to end on its own before the walk leaves.
if (exited) await Promise.race([exited, sleep(30_000, undefined, { ref: false })]);

console.log(`walk: pictures of each screen are in ${out}`);
if (failures.length > 0) {
  for (const f of failures) console.log(`FAIL ${f}`);
  process.exit(1);
}
console.log('walk: every screen walked');
