// The sign-in screen: the panel, then a short "signed in" page that leads back
// to wherever the owner came from (a family code waiting, or home).

import { useState } from 'react';
import { useStore } from 'zustand';
import { useT } from '../i18n/useT';
import { playSound } from '../sound';
import { navStore } from '../store/nav';
import { BackButton, Button } from '../ui/widgets';
import { refreshFamily } from '../family/family';
import { refreshAccount, setSignedIn } from './account';
import { SignInFlow } from './SignInFlow';

export function SignInScreen({ pollMs }: { pollMs?: number } = {}) {
  const t = useT();
  const [done, setDone] = useState(false);
  const familyJoin = useStore(navStore, (s) => s.familyJoin);
  const home = () => navStore.getState().go('home');

  const finished = async () => {
    playSound('success');
    setSignedIn(true);
    await refreshAccount();
    try {
      await refreshFamily();
    } catch {
      // The family screen asks again when it opens.
    }
    if (navStore.getState().familyJoinRetry) {
      navStore.getState().openFamily('join');
      return;
    }
    setDone(true);
  };

  if (done) {
    return (
      <div className="signin-screen">
        <h1>{t('account.done_title')}</h1>
        <div className="row">
          {familyJoin ? (
            <Button onClick={() => navStore.getState().openFamily('join')}>{t('account.done_family')}</Button>
          ) : (
            <Button onClick={home}>{t('account.done_home')}</Button>
          )}
        </div>
      </div>
    );
  }

  return (
    <div className="signin-screen">
      <BackButton onClick={home} />
      <h1>{t('account.title')}</h1>
      <p className="lead">{t('account.lead')}</p>
      <SignInFlow purpose="signin" onDone={() => void finished()} onBack={home} pollMs={pollMs} />
    </div>
  );
}
