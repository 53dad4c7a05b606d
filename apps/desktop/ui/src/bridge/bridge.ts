import { desktopTransport, type DesktopTransport } from './adapter';

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void;

/** True when the page runs inside the desktop shell. */
export function isDesktop(): boolean {
  return desktopTransport() !== null;
}

function requireTransport(): DesktopTransport {
  const t = desktopTransport();
  if (!t) throw 'not in the desktop shell';
  return t;
}

/** Errors reach callers as the plain error text the native side gave. */
function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

function parseAnswer(text: string): unknown {
  if (text === '' || text === undefined || text === null) return null;
  return JSON.parse(text);
}

export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  let t: DesktopTransport;
  try {
    t = requireTransport();
  } catch (e) {
    throw errorText(e);
  }
  let answer: string;
  try {
    answer = await t.invoke(name, JSON.stringify(args));
  } catch (e) {
    throw errorText(e);
  }
  try {
    return parseAnswer(answer) as T;
  } catch {
    throw `unreadable answer to ${name}`;
  }
}

type Handler = (e: BridgeEvent) => void;
const handlers = new Map<number, Handler>();
let sinkFor: DesktopTransport | null = null;
let nextHandler = 1;

function ensureSink(t: DesktopTransport) {
  if (sinkFor === t) return;
  sinkFor = t;
  t.setEventSink((event, eventId, payloadJson) => {
    const h = handlers.get(eventId);
    if (!h) return;
    let payload: unknown = null;
    try {
      payload = parseAnswer(payloadJson);
    } catch {
      return;
    }
    h({ event, id: eventId, payload });
  });
}

/** Subscribes to a native event; resolves to the operation that ends it. */
export async function listen<T = unknown>(event: string, handler: (e: BridgeEvent<T>) => void): Promise<Unlisten> {
  const t = requireTransport();
  ensureSink(t);
  const eventId = await invoke<number>('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: nextHandler++,
  });
  handlers.set(eventId, handler as Handler);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    handlers.delete(eventId);
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
  };
}

/** For tests: forget subscriptions and the sink between cases. */
export function resetBridgeForTests() {
  handlers.clear();
  sinkFor = null;
  nextHandler = 1;
}
