import type { i18n as I18n } from 'i18next';
import { i18n as defaultI18n } from '../i18n';
import { detectLanguage, systemLanguages } from '../i18n/languages';
import type { Prefs } from './prefs';

/**
 * Puts the owner's theme, motion and language on the page. Settles once the
 * texts of the language are in use (a language is loaded the first time it
 * is chosen).
 */
export function applyPrefs(
  prefs: Pick<Prefs, 'motion' | 'theme' | 'language'>,
  inst: I18n = defaultI18n,
  root: HTMLElement = document.documentElement,
): Promise<unknown> {
  if (prefs.motion === false) root.setAttribute('data-motion', 'off');
  else root.removeAttribute('data-motion');

  if (prefs.theme === 'light' || prefs.theme === 'dark') root.setAttribute('data-theme', prefs.theme);
  else root.removeAttribute('data-theme');

  const lang = prefs.language ?? detectLanguage(systemLanguages());
  root.setAttribute('lang', lang);
  // A switch still loading is overtaken by a later one, also by a switch
  // back to the language still shown.
  const asked = requested.get(inst) ?? inst.language;
  if (asked === lang && inst.language === lang) return Promise.resolve();
  if (asked === lang) return pending.get(inst) ?? Promise.resolve();
  requested.set(inst, lang);
  const p = inst.changeLanguage(lang);
  pending.set(inst, p);
  return p;
}

const requested = new WeakMap<I18n, string>();
const pending = new WeakMap<I18n, Promise<unknown>>();

export function prefersReducedMotion(root: HTMLElement = document.documentElement): boolean {
  if (root.getAttribute('data-motion') === 'off') return true;
  try {
    return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}
