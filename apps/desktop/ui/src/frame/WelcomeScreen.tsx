import { useT } from '../i18n/useT';
import { prefsStore } from '../store/prefs';
import { Button, Card, Logo, SwitchRow } from '../ui/widgets';

const PROMISES = ['ask', 'files', 'undo', 'private'] as const;

export function WelcomeScreen() {
  const t = useT();
  const prefs = prefsStore();
  return (
    <div className="welcome">
      <Logo size={56} />
      <h1>{t('welcome.title')}</h1>
      <p className="lead">{t('welcome.lead')}</p>
      <Card title={t('welcome.promises_title')}>
        <ul className="promises">
          {PROMISES.map((p) => (
            <li key={p}>{t(`welcome.promise.${p}`)}</li>
          ))}
        </ul>
      </Card>
      <Card>
        <SwitchRow label={t('welcome.assistant_legend')} description={t('welcome.assistant_body')} checked={prefs.assistant} onChange={(assistant) => prefs.set({ assistant })} />
        <SwitchRow label={t('settings.autostart')} description={t('settings.autostart_body')} checked={prefs.autostart} onChange={(autostart) => prefs.set({ autostart })} />
        <p className="hint">{t('welcome.later')}</p>
      </Card>
      <Button size="lg" onClick={() => prefs.set({ onboarded: true })}>
        {t('welcome.start')}
      </Button>
    </div>
  );
}
