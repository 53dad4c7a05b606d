// The product's web API as the page meets it in the browser test: answered
// inside the browser, so the test never leaves the machine. No key is issued,
// so the page stays signed out and sends nothing after registering, unless a
// check sets answers of its own.
//
// Every request the page sends off this machine, to the API or anywhere else,
// is kept with its address, headers and body for the whole run, so a last
// check can read what left the computer.

export const PRODUCT_API = 'https://api.kolvex.app';

/** What the stand-in services answer so the page's own origin may call them. */
export const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-headers': 'authorization, content-type, x-kolvex-device',
  'access-control-allow-methods': 'GET, POST',
};

const plain = () => ({ status: 200, body: {} });

/**
 * A stand-in service's view of one routed request: the CORS preflight is
 * answered here (null comes back), otherwise the request, its path and a
 * `reply(status, body)` that sends `body` as JSON (null: no body).
 */
export function serviceRequest(route) {
  const req = route.request();
  if (req.method() === 'OPTIONS') {
    route.fulfill({ status: 204, headers: CORS, body: '' });
    return null;
  }
  const reply = (status, body) =>
    route.fulfill({ status, headers: { ...CORS, 'content-type': 'application/json' }, body: body === null ? '' : JSON.stringify(body) }).catch(() => {});
  return { req, path: new URL(req.url()).pathname, reply };
}

/**
 * The desktop shell on a Mac as the page meets it, injected before the
 * page's scripts with `page.addInitScript(macShellStandIn, { answers, quiet, held })`:
 * each command of `answers` gets its JSON value, each of `quiet` null, event
 * listeners an id, and any other command is refused. A command named in
 * `held` waits in `window.__held[name]` as {args, answer(value)} until the
 * walk answers it; `window.__answers` may change as the computer would.
 */
export const macShellStandIn = ({ answers, quiet, held = [] }) => {
  Object.defineProperty(navigator, 'userAgent', { get: () => 'Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0) AppleWebKit/537.36' });
  let nextId = 1;
  window.__answers = answers;
  window.__held = Object.fromEntries(held.map((name) => [name, []]));
  window.__KOLVEX__ = {
    invoke(name, argsJson) {
      if (name === 'plugin:event|listen') return Promise.resolve(String(nextId++));
      if (name in window.__held) {
        return new Promise((r) => window.__held[name].push({ args: JSON.parse(argsJson ?? 'null'), answer: (v) => r(JSON.stringify(v)) }));
      }
      if (name in window.__answers) return Promise.resolve(JSON.stringify(window.__answers[name]));
      if (quiet.includes(name)) return Promise.resolve('null');
      return Promise.reject(`unknown command ${name}`);
    },
    setEventSink() {},
  };
};

/** What every stand-in of the run has seen, in the order it was sent. */
export const sentRequests = [];

export async function standInProductApi(context, local = 'http://127.0.0.1') {
  const requests = sentRequests;
  let answer = plain;
  context.on('request', (r) => {
    if (r.url().startsWith(local) || r.url().startsWith('data:') || r.url().startsWith('blob:')) return;
    requests.push({ method: r.method(), url: r.url(), headers: r.headers(), body: r.postData() ?? '' });
  });
  await context.route(`${PRODUCT_API}/**`, (route) => {
    const req = route.request();
    if (req.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: CORS, body: '' });
    const { status, body } = answer(req);
    const text = body === null || body === undefined ? '' : JSON.stringify(body);
    return route.fulfill({ status, headers: { ...CORS, 'content-type': 'application/json' }, body: status === 204 ? '' : text });
  });
  return {
    requests,
    /** Answers from `fn(request)` → {status, body}; null goes back to the plain answer. */
    answerWith(fn) {
      answer = fn ?? plain;
    },
  };
}

/**
 * Chat requests a stand-in service has taken in, in order. `arrived(n)`
 * resolves once the n-th (from 0) has come in; a page that never sends it
 * fails the step after 15 s, naming what it did send.
 */
export function chatArrivals() {
  const chats = [];
  const watchers = [];
  return {
    chats,
    add(entry) {
      chats.push(entry);
      for (const w of watchers.splice(0)) w();
    },
    async arrived(n) {
      const limit = Date.now() + 15_000;
      while (chats.length <= n) {
        if (Date.now() > limit) throw new Error(`chat request ${n + 1} never came; sent: ${JSON.stringify(chats.map((c) => c.body.message))}`);
        await new Promise((r) => {
          watchers.push(r);
          setTimeout(r, 1000);
        });
      }
      return chats[n];
    },
  };
}

/**
 * The family as the service lists it: this computer with its own help
 * requests `mine`, and Grandma's, which asks for help with her printer
 * (`granHelp` is that request's state) and may hold a suggestion from us.
 */
export function familyWithGran({ mine = [], granHelp = 'open', suggested = false }) {
  const now = Date.now();
  return {
    computers: [
      { id: 'me', here: true, status: null, suggestions: [], help: mine.map((h) => ({ ...h })), linked: true },
      {
        id: 'gran',
        here: false,
        status: {
          name: 'Grandma',
          checkedAt: new Date(now - 3_600_000).toISOString(),
          findings: [{ id: 'junk_files', severity: 'suggestion', recipe: 'free_disk_space', args: { clean_bytes: 2_400_000_000 } }],
        },
        suggestions: suggested
          ? [{ id: 's1', from: 'me', finding: 'junk_files', recipe: 'free_disk_space', at: new Date(now).toISOString(), state: 'waiting' }]
          : [],
        help: [{ id: 'h1', state: granHelp, text: 'The printer stopped', by: granHelp === 'call' ? 'me' : null, finding: null }],
      },
    ],
  };
}
