// A stand-in for the desktop shell: records every call, answers from a table
// and lets a test push events to the page's subscriptions.

import type { DesktopTransport } from '../bridge/adapter';

export type Answer = unknown | ((args: Record<string, unknown>) => unknown | Promise<unknown>);

export class FakeShell implements DesktopTransport {
  calls: { name: string; args: Record<string, unknown> }[] = [];
  answers = new Map<string, Answer>();
  subscriptions = new Map<number, string>();
  private sink: ((event: string, id: number, payload: string) => void) | null = null;
  private nextEventId = 100;

  answer(name: string, a: Answer) {
    this.answers.set(name, a);
    return this;
  }

  async invoke(name: string, argsJson: string): Promise<string> {
    const args = JSON.parse(argsJson) as Record<string, unknown>;
    this.calls.push({ name, args });
    if (name === 'plugin:event|listen') {
      const id = this.nextEventId++;
      this.subscriptions.set(id, String(args.event));
      return JSON.stringify(id);
    }
    if (name === 'plugin:event|unlisten') {
      this.subscriptions.delete(Number(args.eventId));
      return 'null';
    }
    if (!this.answers.has(name)) throw `unknown command ${name}`;
    const a = this.answers.get(name);
    const value = typeof a === 'function' ? await (a as (x: Record<string, unknown>) => unknown)(args) : a;
    return JSON.stringify(value ?? null);
  }

  setEventSink(sink: (event: string, id: number, payload: string) => void) {
    this.sink = sink;
  }

  /** Sends an event to every subscription of that name, as the shell does. */
  emit(event: string, payload: unknown) {
    for (const [id, name] of this.subscriptions) {
      if (name === event) this.sink?.(event, id, JSON.stringify(payload));
    }
  }

  names() {
    return this.calls.map((c) => c.name);
  }
}

export function installShell(shell = new FakeShell()): FakeShell {
  window.__KOLVEX__ = shell;
  return shell;
}

export function removeShell() {
  delete window.__KOLVEX__;
}
