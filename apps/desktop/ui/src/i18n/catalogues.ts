// Every catalogue is compiled into the script: nothing is fetched at run time.
// An English-only build (for size comparisons) keeps just the English pair.

export type Tree = { [key: string]: string | Tree };

type Modules = Record<string, { default: Tree }>;

const modules: Modules = import.meta.env.VITE_ENGLISH_ONLY
  ? import.meta.glob<{ default: Tree }>(['./locales/en.json', './locales/mac.en.json'], { eager: true })
  : import.meta.glob<{ default: Tree }>('./locales/*.json', { eager: true });

/** Base catalogues by language code, and Mac catalogues by language code. */
export const baseCatalogues: Record<string, Tree> = {};
export const macCatalogues: Record<string, Tree> = {};

for (const [path, mod] of Object.entries(modules)) {
  const file = path.slice(path.lastIndexOf('/') + 1, -'.json'.length);
  if (file.startsWith('mac.')) macCatalogues[file.slice(4)] = mod.default;
  else baseCatalogues[file] = mod.default;
}
