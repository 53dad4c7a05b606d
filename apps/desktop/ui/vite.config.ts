import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';

const LOCALES = fileURLToPath(new URL('src/i18n/locales', import.meta.url));
const INDEX = 'virtual:kolvex-catalogues';
const ONE = 'virtual:kolvex-catalogue/';

/** The JSON of one catalogue file, checked and without its white space. */
function compact(file: string): string {
  const path = join(LOCALES, file);
  try {
    return JSON.stringify(JSON.parse(readFileSync(path, 'utf8')));
  } catch (e) {
    throw new Error(`${path}: ${(e as Error).message}`);
  }
}

/**
 * The catalogues travel as JSON text, one chunk per language, because the
 * engine parses JSON text far faster than it compiles the same object as
 * script, and a language nobody reads is never parsed at all. English (the
 * fallback of every language) sits in the page's own script; every other
 * language is a chunk of the page, loaded from the program's own assets when
 * first chosen. An English-only build (for size comparisons) leaves the other
 * languages out.
 */
function catalogues(englishOnly: boolean): Plugin {
  const pair = (code: string) => `{"base":${compact(`${code}.json`)},"mac":${compact(`mac.${code}.json`)}}`;
  return {
    name: 'kolvex-catalogues',
    enforce: 'pre',
    resolveId(id) {
      if (id === INDEX || id.startsWith(ONE)) return `\0${id}`;
      return null;
    },
    load(id) {
      if (!id.startsWith('\0virtual:kolvex-catalogue')) return null;
      const codes = readdirSync(LOCALES)
        .filter((f) => f.endsWith('.json') && !f.startsWith('mac.'))
        .map((f) => f.slice(0, -'.json'.length))
        .sort();
      for (const code of codes) {
        this.addWatchFile(join(LOCALES, `${code}.json`));
        this.addWatchFile(join(LOCALES, `mac.${code}.json`));
      }
      if (id === `\0${INDEX}`) {
        const others = englishOnly ? [] : codes.filter((c) => c !== 'en');
        const loaders = others.map((c) => `${JSON.stringify(c)}: () => import(${JSON.stringify(ONE + c)}).then((m) => m.default)`);
        return `export const english = ${JSON.stringify(pair('en'))};\nexport const loaders = {\n${loaders.join(',\n')}\n};\n`;
      }
      const code = id.slice(`\0${ONE}`.length);
      if (!codes.includes(code)) throw new Error(`no catalogue ${code}`);
      return `export default ${JSON.stringify(pair(code))};\n`;
    },
  };
}

/** The two web faces' licence (SIL OFL 1.1) travels with the font files, as it asks. */
function fontLicences(): Plugin {
  const faces = ['inter', 'manrope'];
  return {
    name: 'kolvex-font-licences',
    apply: 'build',
    generateBundle() {
      for (const face of faces) {
        const source = readFileSync(fileURLToPath(new URL(`node_modules/@fontsource-variable/${face}/LICENSE`, import.meta.url)), 'utf8');
        this.emitFile({ type: 'asset', fileName: `assets/${face}-LICENSE.txt`, source });
      }
    },
  };
}

// The page runs inside the Chromium of Debian's Qt WebEngine, so nothing newer
// than Chrome 102 may reach the bundle without a fallback.
export default defineConfig({
  plugins: [catalogues(Boolean(process.env.VITE_ENGLISH_ONLY)), fontLicences(), react()],
  base: './',
  build: {
    target: 'chrome102',
    outDir: process.env.KOLVEX_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    // Only the latin subsets of the two faces travel inside the style sheet;
    // every other asset stays a file of its own.
    assetsInlineLimit: (file: string) => /[\\/](inter|manrope)-latin-wght-normal\.woff2$/.test(file),
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // Screens are rendered whole; on a busy two-core machine one test can
    // take several seconds without anything being wrong.
    testTimeout: 30_000,
  },
});
