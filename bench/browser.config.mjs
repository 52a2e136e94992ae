// Vitest settings for bench/changes-view.ts and bench/terminal.ts (their wrappers name one); run
// from e2e/, whose modules they use (no imports here, so this file needs nothing installed beside it).
export default {
  test: {
    include: ['../bench/changes-view.ts', '../bench/terminal.ts'],
    environment: 'node',
    testTimeout: 3_600_000,
    hookTimeout: 600_000,
  },
};
