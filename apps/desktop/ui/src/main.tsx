import './boot';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { i18nStarted } from './i18n';
import { isMac } from './platform';
import { applyPrefs } from './store/applyPrefs';
import { currentPrefs, prefsStore } from './store/prefs';
import { syncAutostart } from './frame/autostart';
import { blockContextMenu } from './frame/contextMenu';
import { setJoinLinkParser, watchDeepLinks } from './frame/deepLinks';
import { parseJoinLink } from './family/joinLink';
import { App } from './App';
import './fonts.css';
import './styles.css';

if (isMac()) document.documentElement.classList.add('mac');
document.addEventListener('contextmenu', blockContextMenu);
// The first render waits for the texts of the owner's language, which are
// read from the program's own assets the first time (a few milliseconds).
const texts = Promise.all([i18nStarted(), applyPrefs(currentPrefs())]);
void syncAutostart(currentPrefs());
prefsStore.subscribe(() => {
  const prefs = currentPrefs();
  void applyPrefs(prefs);
  void syncAutostart(prefs);
});
setJoinLinkParser(parseJoinLink);
void watchDeepLinks();

const root = document.getElementById('root');
if (root) {
  const show = () =>
    createRoot(root).render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  // A language whose texts could not be read shows English rather than nothing.
  void texts.then(show, show);
}
