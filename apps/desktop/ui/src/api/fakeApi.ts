// A stand-in for the product API in tests: answers by "METHOD /path" from a
// table and records every request, so nothing leaves the machine.

import { vi } from 'vitest';

export interface SentRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

type Reply = { status?: number; body?: unknown } | 'network' | ((req: SentRequest) => { status?: number; body?: unknown } | 'network');

export class FakeApi {
  sent: SentRequest[] = [];
  routes = new Map<string, Reply>();

  on(route: string, reply: Reply) {
    this.routes.set(route, reply);
    return this;
  }

  paths() {
    return this.sent.map((r) => `${r.method} ${r.path}`);
  }

  last(route: string): SentRequest | undefined {
    return [...this.sent].reverse().find((r) => `${r.method} ${r.path}` === route);
  }

  install(origin = 'https://api.test') {
    vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
      const u = new URL(url);
      const req: SentRequest = {
        method: init.method ?? 'GET',
        path: u.origin === origin ? u.pathname : url,
        headers: { ...((init.headers as Record<string, string>) ?? {}) },
        body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
      };
      this.sent.push(req);
      let reply = this.routes.get(`${req.method} ${req.path}`) ?? { status: 404 };
      if (typeof reply === 'function') reply = reply(req);
      if (reply === 'network') throw new TypeError('Failed to fetch');
      const text = reply.body === undefined ? '' : typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body);
      const status = reply.status ?? 200;
      return new Response([204, 205, 304].includes(status) ? null : text, { status });
    });
    return this;
  }
}
