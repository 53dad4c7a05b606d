// What the walk does in the page, as the owner would: find a button by the
// words on it, press it, wait for a text, take a picture of the window.
// Everything runs through DevTools calls on the page's own socket.

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

// Where the page shows that something went wrong.
const ERROR_NOTICES = '.card.tone-error, [role=alert], .change-failed, p.error';

export class Page {
  constructor(cdp, out) {
    this.cdp = cdp;
    this.out = out;
    this.shots = 0;
    this.problems = [];
    cdp.on((method, params) => {
      if (method === 'Runtime.exceptionThrown') {
        const d = params.exceptionDetails;
        this.problems.push(`script error: ${d.exception?.description ?? d.text}`);
      } else if (method === 'Runtime.consoleAPICalled' && params.type === 'error') {
        this.problems.push(`console error: ${params.args.map((a) => a.value ?? a.description).join(' ')}`);
      }
    });
  }

  async start() {
    await this.cdp.send('Runtime.enable');
    await this.cdp.send('Page.enable');
  }

  /**
   * Keeps the page's requests to the internet on this machine: `answer(url)`
   * gives { status, headers, body } for the address, or null to refuse the
   * connection, as a host that serves nothing there would.
   */
  async answerRequests(answer) {
    this.cdp.on((method, params) => {
      if (method !== 'Fetch.requestPaused') return;
      const { url } = params.request;
      let reply = null;
      try {
        reply = answer(url);
      } catch (e) {
        this.problems.push(`answering ${url}: ${e?.message ?? e}`);
      }
      const call = reply
        ? this.cdp.send('Fetch.fulfillRequest', {
          requestId: params.requestId,
          responseCode: reply.status,
          responseHeaders: Object.entries(reply.headers).map(([name, value]) => ({ name, value: String(value) })),
          body: reply.body.toString('base64'),
        })
        : this.cdp.send('Fetch.failRequest', { requestId: params.requestId, errorReason: 'ConnectionRefused' });
      call.catch((e) => this.problems.push(`answering ${url}: ${e?.message ?? e}`));
    });
    await this.cdp.send('Fetch.enable', {
      patterns: ['http://*', 'https://*'].map((urlPattern) => ({ urlPattern, requestStage: 'Request' })),
    });
  }

  eval(expression) {
    return this.cdp.evaluate(expression);
  }

  /** The words of the page as the owner reads them. */
  text() {
    return this.eval('document.body.innerText');
  }

  heading() {
    return this.eval("(document.querySelector('h1') || {}).textContent || ''");
  }

  /** The labels of the buttons the owner can press now. */
  buttons() {
    return this.eval(`Array.from(document.querySelectorAll('button, [role=switch], [role=tab]'))
      .filter((b) => !b.disabled && b.offsetParent !== null)
      .map((b) => (b.getAttribute('aria-label') || b.textContent || '').trim())`);
  }

  /** Error notices on the page now. */
  notices() {
    return this.eval(`Array.from(document.querySelectorAll(${JSON.stringify(ERROR_NOTICES)}))
      .filter((e) => e.offsetParent !== null).map((e) => e.textContent.trim())`);
  }

  /** Waits until `test(value of expression)` holds, or fails naming `what`. */
  async until(expression, test, what, timeoutMs = 60_000) {
    const end = Date.now() + timeoutMs;
    let last;
    for (;;) {
      last = await this.eval(expression);
      if (test(last)) return last;
      if (Date.now() > end) throw new Error(`waited for ${what}; the page shows ${JSON.stringify(last).slice(0, 400)}`);
      await sleep(200);
    }
  }

  waitText(pattern, timeoutMs) {
    return this.until('document.body.innerText', (t) => pattern.test(t), String(pattern), timeoutMs);
  }

  waitHeading(pattern, timeoutMs) {
    return this.until("(document.querySelector('h1') || {}).textContent || ''", (t) => pattern.test(t), `heading ${pattern}`, timeoutMs);
  }

  /**
   * Presses the first enabled, visible button whose label matches; `within`
   * narrows the search to a part of the page. Waits for it to appear.
   */
  async press(label, { within = 'document', card = null, timeoutMs = 60_000, optional = false } = {}) {
    const source = label instanceof RegExp ? label.source : `^${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
    const flags = label instanceof RegExp ? label.flags : '';
    const scope = card !== null
      ? `Array.from(document.querySelectorAll('section')).find((s) => (s.querySelector('h2') || {}).textContent === ${JSON.stringify(card)})`
      : within === 'document' ? 'document' : `document.querySelector(${JSON.stringify(within)})`;
    const expr = `(() => {
      const root = ${scope};
      if (!root) return null;
      const re = new RegExp(${JSON.stringify(source)}, ${JSON.stringify(flags)});
      const b = Array.from(root.querySelectorAll('button, [role=switch], [role=radio], a, label'))
        .find((x) => !x.disabled && x.offsetParent !== null &&
          re.test((x.getAttribute('aria-label') || x.textContent || '').trim()));
      if (!b) return null;
      b.scrollIntoView({ block: 'center' });
      b.click();
      return (b.getAttribute('aria-label') || b.textContent || '').trim();
    })()`;
    const end = Date.now() + timeoutMs;
    for (;;) {
      const pressed = await this.eval(expr);
      if (pressed !== null) return pressed;
      if (optional || Date.now() > end) {
        if (optional) return null;
        throw new Error(`no button ${label}; buttons: ${JSON.stringify(await this.buttons())}`);
      }
      await sleep(200);
    }
  }

  /** Saves a picture of the window as NN-name.png. */
  async shot(name) {
    await sleep(300);
    const { data } = await this.cdp.send('Page.captureScreenshot', { format: 'png' });
    this.shots += 1;
    const file = join(this.out, `${String(this.shots).padStart(2, '0')}-${name}.png`);
    writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }
}
