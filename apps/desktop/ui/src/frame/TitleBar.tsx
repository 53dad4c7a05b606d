import { useEffect, useState } from 'react';
import { isDesktop } from '../bridge/bridge';
import { onShellEvent, windowClose, windowIsMaximized, windowMinimize, windowToggleMaximize } from '../bridge/commands';
import { useT } from '../i18n/useT';
import { isMac } from '../platform';
import { IconButton } from '../ui/widgets';

export function useMaximized(): boolean {
  const [max, setMax] = useState(false);
  useEffect(() => {
    if (!isDesktop()) return;
    let live = true;
    const read = () => void windowIsMaximized().then((m) => live && setMax(m === true));
    read();
    const stop = onShellEvent('window-resized', read);
    window.addEventListener('resize', read);
    return () => {
      live = false;
      window.removeEventListener('resize', read);
      void stop.then((u) => u());
    };
  }, []);
  return max;
}

/** Height the rest of the page is moved down by. */
export function titleBarHeight(): number {
  if (!isDesktop()) return 0;
  return isMac() ? 28 : 32;
}

export function TitleBar() {
  const t = useT();
  const max = useMaximized();
  if (!isDesktop()) return null;
  if (isMac()) return <div className="titlebar titlebar-mac" data-drag-region="" />;
  return (
    <div className="titlebar" data-drag-region="">
      <span className="titlebar-fill" data-drag-region="" />
      <IconButton icon="minus" label={t('window.minimize')} onClick={() => void windowMinimize()} />
      <IconButton icon={max ? 'restore' : 'maximize'} label={t(max ? 'window.restore' : 'window.maximize')} onClick={() => void windowToggleMaximize()} />
      <IconButton icon="close" label={t('window.close')} onClick={() => void windowClose()} />
    </div>
  );
}
