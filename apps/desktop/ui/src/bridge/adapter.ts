/*
 * The one seam between the page and the desktop shell.
 *
 * Contract with the shell (the shell fulfils it; the page only reads it):
 *
 *   Before any page script runs, the shell injects a script (document-creation
 *   time, main world) that defines `window.__KOLVEX__`:
 *
 *     interface KolvexDesktop {
 *       // Sends one command. `argsJson` is the JSON text of one object of named
 *       // arguments ("{}" without arguments). Resolves with the JSON text of the
 *       // result ("null" for no value); rejects with the error value, a plain
 *       // display text or a short code such as "no_mic".
 *       invoke(name: string, argsJson: string): Promise<string>;
 *       // The page hands over the one function through which the shell pushes
 *       // events: the event name, the id the shell gave the subscription and
 *       // the JSON text of the payload.
 *       setEventSink(sink: (event: string, eventId: number, payloadJson: string) => void): void;
 *     }
 *
 *   The injected script wraps the shell's single QWebChannel object; calls made
 *   before the channel is ready wait inside `invoke`, so the object can exist
 *   synchronously from the first line of the page.
 *
 *   Subscriptions travel as ordinary commands: "plugin:event|listen" with
 *   {event, target: {kind: "Any"}, handler} answers a numeric event id, and
 *   "plugin:event|unlisten" with {event, eventId} ends it.
 *
 *   Shell facilities travel the same way, without arguments unless named:
 *   "plugin:autostart|is_enabled" / "|enable" / "|disable",
 *   "plugin:deep-link|get_current", "plugin:opener|open_url" {url},
 *   "plugin:notification|is_permission_granted", and for the window
 *   "plugin:window|minimize" / "|toggle_maximize" / "|close" / "|is_maximized".
 *   Events the shell pushes besides command progress: "hidden-to-tray",
 *   "deep-link://new-url" (list of URLs) and "window-resized".
 *
 * Anything that does not look like this object means "not in the desktop
 * shell": the page then runs on its built-in sample data.
 */

export interface DesktopTransport {
  invoke(name: string, argsJson: string): Promise<string>;
  setEventSink(sink: (event: string, eventId: number, payloadJson: string) => void): void;
}

declare global {
  interface Window {
    __KOLVEX__?: DesktopTransport;
  }
}

export function desktopTransport(): DesktopTransport | null {
  if (typeof window === 'undefined') return null;
  const t = window.__KOLVEX__;
  if (!t || typeof t.invoke !== 'function' || typeof t.setEventSink !== 'function') return null;
  return t;
}
