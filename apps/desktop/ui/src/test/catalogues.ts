// Every language's catalogues as the page reads them, for tests that check
// texts across languages: English from the script, the others from their chunks.

import { CATALOGUE_CODES, loadCatalogues, type Tree } from '../i18n/catalogues';

export async function allCatalogues(): Promise<{ base: Record<string, Tree>; macs: Record<string, Tree> }> {
  const base: Record<string, Tree> = {};
  const macs: Record<string, Tree> = {};
  for (const code of CATALOGUE_CODES) {
    const pair = await loadCatalogues(code);
    if (!pair) continue;
    base[code] = pair.base;
    macs[code] = pair.mac;
  }
  return { base, macs };
}
