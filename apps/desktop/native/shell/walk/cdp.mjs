// A small DevTools client for the page inside the desktop program. Qt
// WebEngine opens its DevTools port when QTWEBENGINE_REMOTE_DEBUGGING is set;
// each page there answers Runtime, Input and Page calls on its own socket.
// Needs Node's WebSocket (node --experimental-websocket on Node 20).

import { setTimeout as sleep } from 'node:timers/promises';

/** Waits until the DevTools port lists a page whose address starts with `origin`. */
export async function findPage(port, origin, timeoutMs) {
  const until = Date.now() + timeoutMs;
  let last = 'no answer';
  while (Date.now() < until) {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/json/list`);
      const pages = await res.json();
      const page = pages.find((p) => p.type === 'page' && String(p.url).startsWith(origin));
      if (page?.webSocketDebuggerUrl) return page.webSocketDebuggerUrl;
      last = `pages: ${pages.map((p) => p.url).join(', ')}`;
    } catch (e) {
      last = String(e?.message ?? e);
    }
    await sleep(250);
  }
  throw new Error(`no page at ${origin} on the DevTools port ${port} (${last})`);
}

export class Cdp {
  #ws;
  #next = 1;
  #waiting = new Map();
  #listeners = [];

  static async connect(url) {
    const cdp = new Cdp();
    cdp.#ws = new WebSocket(url);
    await new Promise((resolve, reject) => {
      cdp.#ws.addEventListener('open', resolve, { once: true });
      cdp.#ws.addEventListener('error', () => reject(new Error(`cannot open ${url}`)), { once: true });
    });
    cdp.#ws.addEventListener('message', (ev) => cdp.#receive(JSON.parse(String(ev.data))));
    cdp.#ws.addEventListener('close', () => {
      for (const { reject } of cdp.#waiting.values()) reject(new Error('the DevTools socket closed'));
      cdp.#waiting.clear();
    });
    return cdp;
  }

  #receive(msg) {
    if (msg.id !== undefined) {
      const w = this.#waiting.get(msg.id);
      if (!w) return;
      this.#waiting.delete(msg.id);
      if (msg.error) w.reject(new Error(`${w.method}: ${msg.error.message}`));
      else w.resolve(msg.result);
      return;
    }
    for (const fn of this.#listeners) fn(msg.method, msg.params);
  }

  send(method, params = {}) {
    const id = this.#next++;
    return new Promise((resolve, reject) => {
      this.#waiting.set(id, { resolve, reject, method });
      this.#ws.send(JSON.stringify({ id, method, params }));
    });
  }

  on(fn) {
    this.#listeners.push(fn);
  }

  /** The value of an expression in the page; promises are awaited. */
  async evaluate(expression) {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error(`in the page: ${d.exception?.description ?? d.text}`);
    }
    return r.result.value;
  }

  close() {
    this.#ws.close();
  }
}
