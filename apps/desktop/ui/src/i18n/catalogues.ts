// Every catalogue is inside the program: English in the page's script, each
// other language in a chunk of its own that the page loads from the
// program's assets the first time that language is used. Nothing is fetched
// from the network.

import { english, loaders } from 'virtual:kolvex-catalogues';

export type Tree = { [key: string]: string | Tree };

/** A language's base catalogue and the Mac catalogue laid over it on a Mac. */
export interface Catalogues {
  base: Tree;
  mac: Tree;
}

function isTree(v: unknown): v is Tree {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function parse(text: string): Catalogues {
  const v: unknown = JSON.parse(text);
  if (!isTree(v) || !isTree(v.base) || !isTree(v.mac)) throw new Error('a catalogue is not a tree of texts');
  return { base: v.base, mac: v.mac };
}

let englishTrees: Catalogues | undefined;

/** The English catalogues, parsed on first use. */
export function englishCatalogues(): Catalogues {
  englishTrees ??= parse(english);
  return englishTrees;
}

/** The language codes this build carries catalogues for. */
export const CATALOGUE_CODES: readonly string[] = ['en', ...Object.keys(loaders)];

const loading = new Map<string, Promise<Catalogues | undefined>>();
const texts = new Map<string, Promise<string>>();

function readText(code: string): Promise<string> {
  let p = texts.get(code);
  if (!p) {
    p = loaders[code]();
    // A chunk that could not be read may be asked for again later.
    p.catch(() => texts.delete(code));
    texts.set(code, p);
  }
  return p;
}

/**
 * Reads every language's chunk without parsing it, so that choosing a
 * language for the first time only parses its text. For the language picker:
 * the owner who opens it is about to choose.
 */
export function preloadCatalogues(): void {
  for (const code of Object.keys(loaders)) readText(code).catch(() => {});
}

/** A language's catalogues, or nothing for a language the build lacks. */
export function loadCatalogues(code: string): Promise<Catalogues | undefined> {
  if (code === 'en') return Promise.resolve(englishCatalogues());
  if (!Object.prototype.hasOwnProperty.call(loaders, code)) return Promise.resolve(undefined);
  let p = loading.get(code);
  if (!p) {
    p = readText(code).then(parse);
    p.catch(() => loading.delete(code));
    loading.set(code, p);
  }
  return p;
}
