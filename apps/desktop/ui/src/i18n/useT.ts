import { useEffect, useReducer } from 'react';
import { i18n, t, type Values } from './index';

/** The text lookup for components; they render again when the language changes. */
export function useT(): (key: string, values?: Values) => string {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const onChange = () => bump();
    i18n.on('languageChanged', onChange);
    return () => i18n.off('languageChanged', onChange);
  }, []);
  return (key, values) => t(key, values);
}
