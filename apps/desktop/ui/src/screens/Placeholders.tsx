// The heading and the way back of a screen whose content comes later, so
// navigation works end to end.

import { useT } from '../i18n/useT';
import { BackButton } from '../ui/widgets';

export function Titled({ titleKey, back = true }: { titleKey: string; back?: boolean }) {
  const t = useT();
  return (
    <div>
      {back && <BackButton />}
      <h1>{t(titleKey)}</h1>
    </div>
  );
}
