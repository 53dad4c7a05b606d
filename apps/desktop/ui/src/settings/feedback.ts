// The owner's note to the makers: redacted before it leaves, sent with the
// install key, and answered with one short result the form shows.

import { apiOrigin, installKey } from '../api/client';
import { gatherPrivateNames } from '../assistant/privateNames';
import { redact, type PrivateNames } from '../assistant/redact';
import { isDesktop } from '../bridge/bridge';
import { APP_VERSION } from '../usage';

export const FEEDBACK_MAX_CHARS = 2_000;
export const FEEDBACK_MAX_IMAGES = 5;
const PREVIEW_DELAY_MS = 400;

export type FeedbackResult = 'sent' | 'offline' | 'unauthorized' | 'limit' | 'error' | 'not_set_up';
export interface FeedbackImage {
  media_type: string;
  data: string;
}

/** 15 s for a bare note; a picture takes 15 s more each, on top of 30 s. */
export function feedbackTimeout(images: number): number {
  return images > 0 ? 30_000 + 15_000 * images : 15_000;
}

/** Cut by characters, not UTF-16 units, so no emoji is split in half. */
const cut = (s: string, n: number) => Array.from(s).slice(0, n).join('');

export function feedbackBody(text: string, locale: string, images: readonly FeedbackImage[], privateNames: PrivateNames = {}) {
  const body: { text: string; locale: string; app_version: string; images?: FeedbackImage[] } = {
    text: cut(redact(text.trim(), privateNames), FEEDBACK_MAX_CHARS),
    locale,
    app_version: APP_VERSION,
  };
  if (images.length > 0) body.images = images.slice(0, FEEDBACK_MAX_IMAGES).map((i) => ({ media_type: i.media_type, data: i.data }));
  return body;
}

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function sendFeedback(text: string, locale: string, images: readonly FeedbackImage[] = []): Promise<FeedbackResult> {
  const origin = apiOrigin();
  if (origin === '') {
    if (isDesktop()) return 'not_set_up';
    await wait(PREVIEW_DELAY_MS);
    return 'sent';
  }
  const key = installKey();
  if (key === null) return 'unauthorized';
  const privateNames = await gatherPrivateNames().catch(() => ({}));
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), feedbackTimeout(Math.min(images.length, FEEDBACK_MAX_IMAGES)));
  let res: Response;
  try {
    res = await fetch(`${origin}/v1/feedback`, {
      method: 'POST',
      headers: { authorization: `Bearer ${key}`, 'content-type': 'application/json' },
      body: JSON.stringify(feedbackBody(text, locale, images, privateNames)),
      signal: controller.signal,
    });
  } catch {
    return 'offline';
  } finally {
    clearTimeout(timer);
  }
  if (res.status === 401) return 'unauthorized';
  if (res.status === 429) return 'limit';
  return res.ok ? 'sent' : 'error';
}
