import { defineConfig } from 'vitest/config';

// End-to-end suites drive the built program: `IBIS_GIT` names it (CTest sets it). The window suites
// (window.e2e.ts and *.window.e2e.ts) need a display and a session bus, so they run on their own
// (IBIS_E2E_WINDOW=1, under xvfb-run and dbus-run-session); every other *.e2e.ts runs headless
// against browser mode.
const windowSuites = ['window.e2e.ts', '*.window.e2e.ts'];
const onlyWindow = process.env.IBIS_E2E_WINDOW === '1';

export default defineConfig({
  test: {
    include: onlyWindow ? windowSuites : ['**/*.e2e.ts'],
    exclude: onlyWindow ? ['node_modules/**'] : ['node_modules/**', ...windowSuites],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // A poll waits on a real program and real git: an action and its refresh can take seconds on a
    // busy machine, far beyond expect.poll's own default of one second.
    expect: { poll: { timeout: 20_000, interval: 100 } },
    // Each suite starts its own program and browser; two at once is what the machine holds.
    maxWorkers: 2,
  },
});
