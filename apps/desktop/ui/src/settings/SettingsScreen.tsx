// The settings screen: six tabs, each control one preference. What a
// preference does lives where it acts; this screen only sets it.

import { useEffect, useState } from 'react';
import { SignInMethods } from '../account/SignInMethods';
import { openLink, sitePageUrl } from '../api/client';
import { chatsStore, clearChats } from '../assistant/chats';
import { updateStore, checkForUpdate, installUpdate } from '../frame/updates';
import { preloadCatalogues } from '../i18n/catalogues';
import { languages } from '../i18n/languages';
import { useT } from '../i18n/useT';
import { navStore } from '../store/nav';
import { prefsStore, type Theme } from '../store/prefs';
import { APP_VERSION } from '../usage';
import { announce } from '../ui/question';
import { BackButton, Button, Card, ChoiceGroup, ScreenTabs, SelectRow, SwitchRow } from '../ui/widgets';
import { FeedbackForm } from './FeedbackForm';
import { VoiceTab } from './VoiceTab';

export const SETTINGS_TABS = ['general', 'check', 'assistant', 'voice', 'account', 'about'] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];
const isTab = (v: unknown): v is SettingsTab => SETTINGS_TABS.includes(v as SettingsTab);

const SYSTEM = '';
// The tab list beside its panel; the shared style sheet has no two-column screen.
const BODY_STYLE = { display: 'grid', gridTemplateColumns: 'minmax(9rem, max-content) minmax(0, 1fr)', gap: '1.2rem', alignItems: 'start' } as const;
const PANEL_STYLE = { minWidth: 0 } as const;

// A request is used once: the screen remembers the last counter it followed.
let usedAsk = 0;
export function resetSettingsAsk() {
  usedAsk = 0;
}

function takeAsk(): SettingsTab | null {
  const ask = navStore.getState().settingsAsk;
  if (!ask || ask.n === usedAsk || !isTab(ask.tab)) return null;
  usedAsk = ask.n;
  return ask.tab;
}

export function SettingsScreen() {
  const t = useT();
  const [tab, setTab] = useState<SettingsTab>(() => takeAsk() ?? 'general');
  const ask = navStore((s) => s.settingsAsk);
  useEffect(() => {
    const asked = takeAsk();
    if (asked) setTab(asked);
  }, [ask]);
  return (
    <div className="settings">
      <BackButton />
      <h1>{t('settings.title')}</h1>
      <div className="settings-body" style={BODY_STYLE}>
        <ScreenTabs<SettingsTab>
          orientation="vertical"
          label={t('settings.title')}
          value={tab}
          onChange={setTab}
          tabs={SETTINGS_TABS.map((id) => ({ id, label: t(`settings.tabs.${id}`) }))}
        />
        <div className="settings-panel" role="tabpanel" style={PANEL_STYLE}>
          {tab === 'general' && <GeneralTab />}
          {tab === 'check' && <CheckTab />}
          {tab === 'assistant' && <AssistantTab />}
          {tab === 'voice' && <VoiceTab />}
          {tab === 'account' && <AccountTab />}
          {tab === 'about' && <AboutTab />}
        </div>
      </div>
    </div>
  );
}

function GeneralTab() {
  const t = useT();
  const prefs = prefsStore();
  useEffect(preloadCatalogues, []);
  return (
    <Card className="prefs">
      <SelectRow
        label={t('settings.language')}
        value={prefs.language ?? SYSTEM}
        options={[{ value: SYSTEM, label: t('settings.language_system') }, ...languages.map((l) => ({ value: l.code, label: l.name, lang: l.code }))]}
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
  );
}

function CheckTab() {
  const t = useT();
  const prefs = prefsStore();
  return (
    <Card className="prefs">
      <SwitchRow label={t('settings.auto_check')} description={t('settings.auto_check_body')} checked={prefs.autoCheck} onChange={(autoCheck) => prefs.set({ autoCheck })} />
      <SwitchRow label={t('settings.autopilot')} description={t('settings.autopilot_body')} checked={prefs.autopilot} onChange={(autopilot) => prefs.set({ autopilot })} />
      <SwitchRow label={t('settings.trend_alerts')} description={t('settings.trend_alerts_body')} checked={prefs.trendAlerts} onChange={(trendAlerts) => prefs.set({ trendAlerts })} />
      <SwitchRow label={t('settings.upgrade_tips')} description={t('settings.upgrade_tips_body')} checked={prefs.upgradeTips} onChange={(upgradeTips) => prefs.set({ upgradeTips })} />
    </Card>
  );
}

function AssistantTab() {
  const t = useT();
  const on = prefsStore((s) => s.assistant);
  const kept = chatsStore((s) => s.chats.length);
  const [cleared, setCleared] = useState(false);
  return (
    <Card className="prefs">
      <SwitchRow
        label={t('settings.assistant')}
        description={on ? t('settings.assistant_on') : t('settings.assistant_off')}
        checked={on}
        onChange={(assistant) => prefsStore.getState().set({ assistant })}
      />
      {kept > 0 && (
        <div className="row">
          <p className="hint">{t('settings.chats_kept', { count: kept })}</p>
          <Button
            variant="secondary"
            onClick={(e) => {
              // The button goes with what it deleted: focus stays in the card, on its switch.
              e.currentTarget.closest('.card')?.querySelector<HTMLElement>('[role="switch"]')?.focus();
              clearChats();
              setCleared(true);
              announce(t('settings.chats_cleared'));
            }}
          >
            {t('settings.chats_clear')}
          </Button>
        </div>
      )}
      {cleared && kept === 0 && (
        <p className="hint">
          {t('settings.chats_cleared')}
        </p>
      )}
    </Card>
  );
}

function AccountTab() {
  const t = useT();
  return (
    <>
      <SignInMethods />
      <Card className="prefs" title={t('settings.family')}>
        <p className="hint">{t('settings.family_body')}</p>
        <Button variant="secondary" onClick={() => navStore.getState().openFamily()}>
          {t('settings.family_open')}
        </Button>
      </Card>
    </>
  );
}

export const legalLinks = [
  { label: 'legal.terms', page: 'terms' },
  { label: 'legal.privacy', page: 'privacy' },
] as const;

function AboutTab() {
  const t = useT();
  const usageStats = prefsStore((s) => s.usageStats);
  return (
    <>
      <FeedbackForm />
      <Card className="prefs" title={t('settings.privacy')}>
        <SwitchRow
          label={t('settings.usage_stats')}
          description={t('settings.usage_stats_body')}
          checked={usageStats}
          onChange={(on) => prefsStore.getState().set({ usageStats: on })}
        />
      </Card>
      <Card className="prefs" title={t('settings.documents')}>
        <div className="row">
          {legalLinks.map((l) => (
            <Button key={l.page} variant="ghost" onClick={() => void openLink(sitePageUrl(l.page))}>
              {t(l.label)}
            </Button>
          ))}
        </div>
      </Card>
      <UpdateSection />
    </>
  );
}

function UpdateSection() {
  const t = useT();
  const state = updateStore((s) => s.state);
  const manual = updateStore((s) => s.manual);
  const offer = state.kind !== 'none';
  return (
    <Card className="prefs update-section">
      <p>{t('settings.version', { version: APP_VERSION })}</p>
      {offer ? (
        <Button onClick={() => void installUpdate()} disabled={state.kind === 'installing'} busy={state.kind === 'installing'}>
          {state.kind === 'installing' ? t('nav.update.installing') : t('settings.update_install', { version: state.version })}
        </Button>
      ) : (
        <Button variant="secondary" onClick={() => void checkForUpdate(true)} disabled={manual === 'checking'} busy={manual === 'checking'}>
          {manual === 'checking' ? t('settings.update_checking') : t('settings.update_check')}
        </Button>
      )}
      <p className="hint" role="status">
        {state.kind === 'failed'
          ? t('settings.update_failed')
          : manual === 'latest'
            ? t('settings.update_latest')
            : manual === 'offline'
              ? t('settings.update_offline')
              : ''}
      </p>
    </Card>
  );
}
