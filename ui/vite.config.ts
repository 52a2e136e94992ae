/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The build output is compiled into the host executable and served from memory through the
// ibis:// scheme (or by the browser-mode server), so paths stay relative and nothing is split
// into chunks loaded from elsewhere.
export default defineConfig({
  base: './',
  plugins: [svelte()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
  },
  // Svelte must resolve to its browser build in tests too, or runes in .svelte.ts modules fail.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'node',
    include: ['**/*.test.ts'],
    // Vitest's five seconds per test measure the machine, not the code: a layout over thousands of
    // generated commits or a view mounted on a large fake repository takes seconds of CPU alone, and
    // in CI this suite shares two cores with the browser journeys. Waits have their own limits.
    testTimeout: 60_000,
    setupFiles: ['model/testing/setup.ts'],
    exclude: ['node_modules/**', 'dist/**'],
  },
});
