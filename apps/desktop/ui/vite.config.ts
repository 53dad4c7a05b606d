import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The page runs inside the Chromium of Debian's Qt WebEngine, so nothing newer
// than Chrome 102 may reach the bundle without a fallback.
export default defineConfig({
  plugins: [react()],
  base: './',
  build: {
    target: 'chrome102',
    outDir: process.env.KOLVEX_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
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
