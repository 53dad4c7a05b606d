import './boot';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { isMac } from './platform';
import { applyPrefs } from './store/applyPrefs';
import { currentPrefs, prefsStore } from './store/prefs';
import { App } from './App';
import './styles.css';

if (isMac()) document.documentElement.classList.add('mac');
applyPrefs(currentPrefs());
prefsStore.subscribe(() => applyPrefs(currentPrefs()));

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
