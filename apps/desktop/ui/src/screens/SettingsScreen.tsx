// The settings screen in its first form: the preferences that shape the page.

import { useT } from '../i18n/useT';
import { languages } from '../i18n/languages';
import { prefsStore, type Theme } from '../store/prefs';
import { BackButton, Card, ChoiceGroup, SelectRow, SwitchRow } from '../ui/widgets';

const SYSTEM = '';

export function SettingsScreen() {
  const t = useT();
  const prefs = prefsStore();
  return (
    <div className="settings">
      <BackButton />
      <h1>{t('settings.title')}</h1>
      <Card className="prefs">
        <SelectRow
          label={t('settings.language')}
          value={prefs.language ?? SYSTEM}
          options={[{ value: SYSTEM, label: t('settings.language_system') }, ...languages.map((l) => ({ value: l.code, label: l.name }))]}
          onChange={(v) => prefs.set({ language: v === SYSTEM ? null : v })}
        />
        <ChoiceGroup<Theme>
          legend={t('settings.theme')}
          columns={3}
          value={prefs.theme}
          options={[
            { value: 'system', label: t('settings.theme_system') },
            { value: 'light', label: t('settings.theme_light') },
            { value: 'dark', label: t('settings.theme_dark') },
          ]}
          onChange={(theme) => prefs.set({ theme })}
        />
        <SwitchRow label={t('settings.sound')} checked={prefs.sound} onChange={(sound) => prefs.set({ sound })} />
        <SwitchRow label={t('settings.motion')} checked={prefs.motion} onChange={(motion) => prefs.set({ motion })} />
        <SwitchRow label={t('settings.autostart')} description={t('settings.autostart_body')} checked={prefs.autostart} onChange={(autostart) => prefs.set({ autostart })} />
      </Card>
    </div>
  );
}
