// The history view bench (bench/history-view), run by the Vitest of e2e/: never part of `make test`.
import path from 'node:path';

const root = path.resolve(import.meta.dirname, '..');

export default {
  root,
  test: {
    include: ['bench/history-view.ts'],
    environment: 'node',
    testTimeout: 3_600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
};
