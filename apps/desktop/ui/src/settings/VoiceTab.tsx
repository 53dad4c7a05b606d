import { useEffect, useState } from 'react';
import { openSystemPage, voiceMics, voiceRemove, voiceStatus, type VoiceStatus } from '../bridge/commands';
import { currentLanguage, formatSize } from '../i18n';
import { useT } from '../i18n/useT';
import { isMac } from '../platform';
import { prefsStore } from '../store/prefs';
import { Button, Card, SelectRow, SliderRow } from '../ui/widgets';
import type { MicResult } from '../voice/micTest';
import { useMicTest } from '../voice/hooks';

export const clampGain = (g: number) => (Number.isFinite(g) ? Math.min(8, Math.max(1, g)) : 1);

export function gainWord(g: number): 'normal' | 'higher' | 'highest' {
  if (g >= 4) return 'highest';
  return g >= 1.5 ? 'higher' : 'normal';
}

/** The installed model's size, or null when none is installed. */
export function modelBytes(s: VoiceStatus | null): number | null {
  if (!s) return null;
  if (s.model === 'turbo') return s.turbo_bytes;
  if (s.model === 'small') return s.small_bytes;
  return null;
}

const SYSTEM_PAGE: Partial<Record<MicResult, string>> = { silent: 'microphone', mic: 'microphone', quiet: 'sound' };

function resultLine(t: (k: string, v?: Record<string, unknown>) => string, result: MicResult | null, testing: boolean): string {
  if (testing) return t('assistant.voice.listening');
  const hint = t(isMac() ? 'assistant.voice.error.mic_mac' : 'assistant.voice.error.mic_win');
  switch (result) {
    case 'ok':
      return t('settings.voice_test_ok');
    case 'quiet':
      return t('settings.voice_test_quiet');
    case 'silent':
    case 'mic':
      return `${t(`assistant.voice.error.${result}`)} ${hint}`;
    case 'no_mic':
      return t('assistant.voice.error.no_mic');
    default:
      return t('settings.voice_test_hint');
  }
}

export function VoiceTab() {
  const t = useT();
  const storedMic = prefsStore((s) => s.voiceMic);
  const gain = clampGain(prefsStore((s) => s.voiceGain));
  const [status, setStatus] = useState<VoiceStatus | null>(null);
  const [mics, setMics] = useState<{ id: string; name: string }[]>([]);
  const [removed, setRemoved] = useState(false);
  useEffect(() => {
    let live = true;
    void voiceStatus().then(
      (s) => live && setStatus(s),
      () => {},
    );
    void voiceMics().then(
      (m) => live && Array.isArray(m) && setMics(m),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  // A stored microphone that is gone shows as the system's one without being changed.
  const mic = mics.some((m) => m.id === storedMic) ? storedMic : '';
  const test = useMicTest(mic, gain);
  const supported = status?.supported !== false;
  const bytes = removed ? null : modelBytes(status);
  const page = test.result && !test.testing ? SYSTEM_PAGE[test.result] : undefined;

  return (
    <>
      {supported && (
        <Card className="prefs">
          <SelectRow
            label={t('settings.voice_mic')}
            value={mic}
            options={[{ value: '', label: t('settings.voice_mic_default') }, ...mics.map((m) => ({ value: m.id, label: m.name }))]}
            onChange={(voiceMic) => prefsStore.getState().set({ voiceMic })}
          />
          <SliderRow
            label={t('settings.voice_gain')}
            min={1}
            max={8}
            step={0.5}
            value={gain}
            valueText={t(`settings.voice_gain_${gainWord(gain)}`)}
            level={test.testing ? test.level : null}
            onChange={(voiceGain) => prefsStore.getState().set({ voiceGain: clampGain(voiceGain) })}
          />
          <div className="row">
            <Button variant="secondary" onClick={test.press}>
              {test.testing ? t('settings.voice_test_stop') : t('settings.voice_test')}
            </Button>
            {page && (
              <Button variant="ghost" onClick={() => void openSystemPage(page).catch(() => {})}>
                {t(`results.open.${page}`)}
              </Button>
            )}
          </div>
          <p className="hint" role="status">
            {resultLine(t, test.result, test.testing)}
          </p>
        </Card>
      )}
      <Card className="prefs">
        {bytes !== null ? (
          <>
            <p>{t('settings.voice_model', { size: formatSize(bytes, currentLanguage()) })}</p>
            <p className="hint">{t('settings.voice_model_body')}</p>
            <Button
              variant="secondary"
              onClick={() =>
                void voiceRemove().then(
                  () => setRemoved(true),
                  () => {},
                )
              }
            >
              {t('settings.voice_remove')}
            </Button>
          </>
        ) : (
          <p className="hint">{supported ? t('settings.voice_none') : t('assistant.voice.error.cpu')}</p>
        )}
      </Card>
    </>
  );
}
