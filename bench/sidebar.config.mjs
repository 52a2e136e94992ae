// Vitest settings for bench/sidebar-filter.ts; run from e2e/, whose modules it uses (no imports
// here, so this file needs nothing installed beside it).
export default {
  test: {
    include: ['../bench/sidebar-filter.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
};
