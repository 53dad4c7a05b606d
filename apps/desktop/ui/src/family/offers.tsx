// The family's two small cards elsewhere: a suggestion waiting on the home
// screen, and the offer to set up sharing after a fix.

import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { useT } from '../i18n/useT';
import { navStore } from '../store/nav';
import { prefsStore } from '../store/prefs';
import { Button, Card } from '../ui/widgets';
import { answerIncoming, familyIncomingStore } from './family';

export const OFFER_PAUSE_MS = 60 * 86_400_000;

export function IncomingSuggestionCard() {
  const t = useT();
  const first = useStore(familyIncomingStore, (s) => s.incoming[0]);
  if (!first) return null;
  const { suggestion, who, args } = first;
  const count = typeof args.count === 'number' ? args.count : 1;
  return (
    <Card className="family-inbox" tone="info" title={who ? t('family.inbox.title', { who }) : t('family.inbox.title_someone')}>
      <p>{t(`finding.${suggestion.finding}.title`, { ...args, count })}</p>
      <p className="hint">{t('family.inbox.body')}</p>
      <div className="row">
        <Button onClick={() => navStore.getState().check('all')}>{t('family.inbox.show')}</Button>
        <Button variant="ghost" onClick={() => answerIncoming([suggestion.id], 'declined')}>
          {t('family.inbox.not_now')}
        </Button>
      </div>
    </Card>
  );
}

/** Shown at most once in 60 days, and only while this computer shares nothing. */
export function FamilyOffer({ now = Date.now }: { now?: () => number }) {
  const t = useT();
  const [shown] = useState(() => {
    const p = prefsStore.getState();
    return !p.familyShare && now() >= p.familyOfferUntil;
  });
  useEffect(() => {
    if (shown) prefsStore.getState().set({ familyOfferUntil: now() + OFFER_PAUSE_MS });
    // Decided once when the card appears.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown]);
  if (!shown) return null;
  return (
    <Card className="family-offer" title={t('done.family_title')}>
      <p className="hint">{t('done.family_body')}</p>
      <Button variant="secondary" onClick={() => navStore.getState().openFamily()}>
        {t('done.family_open')}
      </Button>
    </Card>
  );
}
