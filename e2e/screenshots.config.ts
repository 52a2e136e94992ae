import { defineConfig } from 'vitest/config';

// `make screenshots` only: writes pictures, checks nothing, never part of `make test`.
export default defineConfig({
  test: {
    include: ['screenshots.ts'],
    environment: 'node',
    testTimeout: 240_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
