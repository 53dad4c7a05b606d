// What the owner reads when the speech model cannot be downloaded: the
// wording of their own language, never the shell's English error text.
import { act, render } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { i18n, t } from '../i18n';
import { installShell } from '../test/fakeBridge';
import { VoiceInput } from '../voice/voiceInput';
import { VoicePanel } from './VoicePanel';

const status = { model: null, turbo_bytes: 1_600_000_000, small_bytes: 480_000_000, suggested: 'small', supported: true, slow: false };

afterEach(async () => {
  await i18n.changeLanguage('en');
});

it.each([
  ['de', 'download: HTTP 404 Not Found', 'assistant.voice.error.download_failed'],
  ['uk', 'download: HTTP 410 Gone', 'assistant.voice.error.download_failed'],
  ['fr', 'No space left on device', 'assistant.voice.error.download_space'],
  ['en', 'download: HTTP 503 Service Unavailable', 'assistant.voice.error.download'],
])('in %s, a download failing with "%s" reads %s', async (lang, failure, key) => {
  await i18n.changeLanguage(lang);
  installShell()
    .answer('voice_status', status)
    .answer('voice_download_progress', [0, 0])
    .answer('voice_download', () => Promise.reject(failure));
  const ctl = new VoiceInput(() => lang, () => {});
  await act(async () => {
    ctl.press();
  });
  await act(async () => ctl.download());
  const { container } = render(<VoicePanel v={ctl.state} ctl={ctl} />);
  expect(container.querySelector('.error')?.textContent).toBe(t(key));
  expect(container.textContent).not.toContain(failure.replace('download: ', ''));
});
