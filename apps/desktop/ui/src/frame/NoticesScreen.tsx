import { useEffect, useState } from 'react';
import { isDesktop } from '../bridge/bridge';
import { macNotifySettings, macNotifyStatus } from '../bridge/commands';
import { i18n } from '../i18n';
import { useT } from '../i18n/useT';
import { isMac } from '../platform';
import { navStore } from '../store/nav';
import { Button, Card, ChangeRow } from '../ui/widgets';
import { markSeen, noticesStore, type Notice } from './notices';
import { useUpdates } from './updates';

export function noticeWhen(at: number, language: string): string {
  try {
    return new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(at));
  } catch {
    return new Date(at).toLocaleString();
  }
}

function openNotice(n: Notice) {
  const nav = navStore.getState();
  if (n.go === 'results') {
    navStore.setState({ preset: nav.autoResult, autoResult: null });
    navStore.getState().check('all');
  } else if (n.go === 'family') nav.openFamily();
  else if (n.go === 'history') nav.go('history');
}

const ACTION_KEY: Partial<Record<NonNullable<Notice['go']>, string>> = {
  results: 'auto.open',
  family: 'family.title',
  history: 'notices.go.history',
};

export function NoticesScreen() {
  const t = useT();
  const list = noticesStore((s) => s.list);
  const { state, install, skip } = useUpdates(false);
  const [osOff, setOsOff] = useState(false);

  useEffect(() => {
    markSeen();
  }, [list.length]);

  useEffect(() => {
    if (!isMac() || !isDesktop()) return;
    let live = true;
    void macNotifyStatus().then((s) => live && setOsOff(s === 'denied'));
    return () => {
      live = false;
    };
  }, []);

  const installing = state.kind === 'installing';
  return (
    <div className="notices-screen">
      <h1>{t('history.tabs.notices')}</h1>
      {osOff && (
        <Card title={t('history.notices.os_off_title')}>
          <p>{t('history.notices.os_off_body')}</p>
          <Button variant="secondary" onClick={() => void macNotifySettings()}>
            {t('history.notices.os_off_open')}
          </Button>
        </Card>
      )}
      {state.kind !== 'none' && (
        <Card title={state.kind === 'failed' ? t('nav.update.failed') : t('nav.update.title', { version: state.version })}>
          <p>{t('nav.update.notice_body')}</p>
          <div className="row">
            <Button busy={installing} disabled={installing} onClick={() => void install()}>
              {installing ? t('nav.update.installing') : t('nav.update.install')}
            </Button>
            {!installing && (
              <Button variant="ghost" onClick={skip}>
                {t('nav.update.skip_label')}
              </Button>
            )}
          </div>
        </Card>
      )}
      {list.length === 0 && state.kind === 'none' && <p className="hint">{t('history.notices.empty')}</p>}
      {list.length > 0 && (
        <Card>
          {list.map((n, i) => {
            const when = noticeWhen(n.at, i18n.language);
            const key = n.go ? ACTION_KEY[n.go] : undefined;
            return (
              <ChangeRow
                key={`${n.at}-${i}`}
                tone="notice"
                title={n.title}
                body={n.body ? `${when} · ${n.body}` : when}
                action={
                  key ? (
                    <Button variant="secondary" onClick={() => openNotice(n)}>
                      {t(key)}
                    </Button>
                  ) : undefined
                }
              />
            );
          })}
        </Card>
      )}
    </div>
  );
}
