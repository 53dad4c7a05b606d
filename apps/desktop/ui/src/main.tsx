import './boot';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { i18n } from './i18n';
import { isMac } from './platform';
import { applyPrefs } from './store/applyPrefs';
import { currentPrefs, prefsStore } from './store/prefs';
import { syncAutostart } from './frame/autostart';
import { blockContextMenu } from './frame/contextMenu';
import { setJoinLinkParser, watchDeepLinks } from './frame/deepLinks';
import { parseJoinLink } from './family/joinLink';
import { App } from './App';
import './styles.css';

void i18n;
if (isMac()) document.documentElement.classList.add('mac');
document.addEventListener('contextmenu', blockContextMenu);
applyPrefs(currentPrefs());
void syncAutostart(currentPrefs());
prefsStore.subscribe(() => {
  const prefs = currentPrefs();
  applyPrefs(prefs);
  void syncAutostart(prefs);
});
setJoinLinkParser(parseJoinLink);
void watchDeepLinks();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
