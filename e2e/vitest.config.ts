import { defineConfig } from 'vitest/config';

// End-to-end suites drive the built program: `IBIS_GIT` names it (CTest sets it). The window suite
// needs a display and a session bus, so it runs on its own (IBIS_E2E_WINDOW=1, under xvfb-run and
// dbus-run-session); every other *.e2e.ts runs headless against browser mode.
const windowSuite = 'window.e2e.ts';
const onlyWindow = process.env.IBIS_E2E_WINDOW === '1';

export default defineConfig({
  test: {
    include: onlyWindow ? [windowSuite] : ['**/*.e2e.ts'],
    exclude: onlyWindow ? ['node_modules/**'] : ['node_modules/**', windowSuite],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Each suite starts its own program and browser; two at once is what the machine holds.
    maxWorkers: 2,
  },
});
