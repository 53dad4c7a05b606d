// What the voice input has to say beside the ask form: the model offer and
// download, the slow-recognition hint, errors and the lighter-model card.

import { openSystemPage } from '../bridge/commands';
import { currentLanguage, formatSize } from '../i18n';
import { useT } from '../i18n/useT';
import { isMac } from '../platform';
import { prefsStore } from '../store/prefs';
import { Button, Card } from '../ui/widgets';
import type { VoiceInput, VoiceInputState } from '../voice/voiceInput';

export function VoicePanel({ v, ctl }: { v: VoiceInputState; ctl: VoiceInput }) {
  const t = useT();
  const keepBig = prefsStore((s) => s.voiceKeepBig);
  const lang = currentLanguage();
  const mac = isMac();
  const size = (b: number | undefined) => formatSize(b ?? 0, lang, mac);
  const s = v.status;

  if (v.phase === 'offer' && s) {
    const bytes = s.suggested === 'small' ? s.small_bytes : s.turbo_bytes;
    return (
      <Card className="voice-panel">
        <p>{t('assistant.voice.offer', { size: size(bytes) })}</p>
        {s.suggested === 'small' && <p className="hint">{t('assistant.voice.small', { size: size(s.small_bytes) })}</p>}
        {v.error?.startsWith('download') && <p className="error">{t(`assistant.voice.error.${v.error}`)}</p>}
        <div className="row">
          <Button onClick={() => void ctl.download()}>{t('assistant.voice.download')}</Button>
          <Button variant="ghost" onClick={ctl.dismiss}>
            {t('assistant.voice.not_now')}
          </Button>
        </div>
      </Card>
    );
  }
  if (v.phase === 'downloading') {
    return (
      <Card className="voice-panel">
        <p role="status">{t('assistant.voice.downloading', { percent: v.percent })}</p>
        <Button variant="ghost" onClick={ctl.dismiss}>
          {t('assistant.voice.cancel')}
        </Button>
      </Card>
    );
  }
  if (v.phase === 'recognising' && v.slow) {
    return (
      <Card className="voice-panel">
        <p>{t('assistant.voice.slow')}</p>
        <Button variant="ghost" onClick={ctl.dismiss}>
          {t('assistant.voice.cancel')}
        </Button>
      </Card>
    );
  }
  if (v.phase === 'idle' && v.error) {
    const hint = v.error === 'mic' || v.error === 'silent';
    return (
      <Card className="voice-panel" tone="warn">
        <p>
          {t(`assistant.voice.error.${v.error}`)} {hint && t(mac ? 'assistant.voice.error.mic_mac' : 'assistant.voice.error.mic_win')}
        </p>
        {hint && (
          <Button variant="secondary" onClick={() => void openSystemPage('microphone').catch(() => {})}>
            {t('results.open.microphone')}
          </Button>
        )}
        {v.error === 'quiet' && (
          <Button variant="secondary" onClick={() => void openSystemPage('sound').catch(() => {})}>
            {t('results.open.sound')}
          </Button>
        )}
      </Card>
    );
  }
  if (ctl.slowComputer(keepBig) && s) {
    return (
      <Card className="voice-panel">
        <p>{t('assistant.voice.slow_pc', { size: size(s.small_bytes) })}</p>
        <div className="row">
          <Button onClick={() => void ctl.useLighter()}>{t('assistant.voice.use_small')}</Button>
          <Button variant="ghost" onClick={ctl.keepBig}>
            {t('assistant.voice.keep_big')}
          </Button>
        </div>
      </Card>
    );
  }
  return null;
}
