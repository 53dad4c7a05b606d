import { useState } from 'react';
import { useT } from '../i18n/useT';
import { Toast } from '../ui/widgets';
import { useUpdates } from './updates';

export function UpdateToast() {
  const t = useT();
  const { state, install } = useUpdates(false);
  const [closedFor, setClosedFor] = useState<string[]>([]);
  if (state.kind !== 'ready' || closedFor.includes(state.version)) return null;
  const version = state.version;
  return (
    <Toast
      tone="ok"
      title={t('nav.update.title', { version })}
      action={{ label: t('nav.update.install'), onClick: () => void install() }}
      closeLabel={t('nav.update.later')}
      onClose={() => setClosedFor((c) => [...c, version])}
    >
      <p>{t('nav.update.body')}</p>
    </Toast>
  );
}
