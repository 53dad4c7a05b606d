// The account section of the settings: which way this computer signed in,
// the account's other ways, adding one, and signing out.

import { useState } from 'react';
import { useStore } from 'zustand';
import { useT } from '../i18n/useT';
import { navStore } from '../store/nav';
import { Button, Card } from '../ui/widgets';
import { refreshFamily } from '../family/family';
import { accountStore, displayEmail, refreshAccount, signOut } from './account';
import { SignInFlow } from './SignInFlow';

export function SignInMethods() {
  const t = useT();
  const { signedIn, account, emails } = useStore(accountStore);
  const [adding, setAdding] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);

  if (adding) {
    return (
      <Card className="prefs">
        <SignInFlow
          purpose="link"
          onBack={() => setAdding(false)}
          onDone={() => {
            setAdding(false);
            void refreshAccount();
          }}
        />
      </Card>
    );
  }

  const out = async () => {
    setBusy(true);
    setFailed(false);
    const ok = await signOut();
    setBusy(false);
    if (!ok) {
      setFailed(true);
      return;
    }
    await refreshAccount();
    await refreshFamily();
  };

  const via = account?.via ?? null;
  const others = via ? (account?.ids ?? []).filter((i) => i.p !== via.p || i.m !== via.m) : [];
  return (
    <Card className="prefs" title={t('settings.account')}>
      {!signedIn ? (
        <>
          <p className="hint">{t('settings.account_out')}</p>
          <Button onClick={() => navStore.getState().go('signin')}>{t('settings.sign_in')}</Button>
        </>
      ) : (
        <>
          {via ? (
            <p>{t('settings.account_via', { method: t(`settings.account_method.${via.p}`), email: displayEmail(via.m, emails) })}</p>
          ) : (
            <p>{t('settings.account_in_old')}</p>
          )}
          {others.length > 0 && (
            <>
              <p className="hint">{t('settings.account_ways')}</p>
              <ul className="rows">
                {others.map((i) => (
                  <li key={`${i.p}:${i.m}`}>{t('settings.account_way', { method: t(`settings.account_name.${i.p}`), email: displayEmail(i.m, emails) })}</li>
                ))}
              </ul>
            </>
          )}
          {failed && (
            <p className="error" role="alert">
              {t('settings.sign_out_error')}
            </p>
          )}
          <div className="row">
            <Button variant="secondary" disabled={busy} onClick={() => setAdding(true)}>
              {t('settings.account_add')}
            </Button>
            <Button variant="ghost" disabled={busy} busy={busy} onClick={() => void out()}>
              {t('settings.sign_out')}
            </Button>
          </div>
        </>
      )}
    </Card>
  );
}
