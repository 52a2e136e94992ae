// The blame view bench (bench/blame-view), run by the Vitest of e2e/: never part of `make test`.
import path from 'node:path';

const root = path.resolve(import.meta.dirname, '..');

export default {
  root,
  test: {
    include: ['bench/blame-view.ts'],
    environment: 'node',
    testTimeout: 3_600_000,
    hookTimeout: 300_000,
    fileParallelism: false,
  },
};
