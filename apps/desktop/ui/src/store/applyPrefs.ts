import type { i18n as I18n } from 'i18next';
import { i18n as defaultI18n } from '../i18n';
import { detectLanguage, systemLanguages } from '../i18n/languages';
import type { Prefs } from './prefs';

/** Puts the owner's theme, motion and language on the page. */
export function applyPrefs(prefs: Pick<Prefs, 'motion' | 'theme' | 'language'>, inst: I18n = defaultI18n, root: HTMLElement = document.documentElement) {
  if (prefs.motion === false) root.setAttribute('data-motion', 'off');
  else root.removeAttribute('data-motion');

  if (prefs.theme === 'light' || prefs.theme === 'dark') root.setAttribute('data-theme', prefs.theme);
  else root.removeAttribute('data-theme');

  const lang = prefs.language ?? detectLanguage(systemLanguages());
  if (inst.language !== lang) void inst.changeLanguage(lang);
  root.setAttribute('lang', lang);
}

export function prefersReducedMotion(root: HTMLElement = document.documentElement): boolean {
  if (root.getAttribute('data-motion') === 'off') return true;
  try {
    return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}
