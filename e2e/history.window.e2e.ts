// The history view in the real window under Xvfb, driven by WebKitWebDriver: the commit list of a
// real repository, a commit selected with the pointer and the keyboard, and its details: message,
// hash, changed files and the first file's diff.
// Runs only with IBIS_E2E_WINDOW=1 inside xvfb-run and dbus-run-session (see host/shell/shell.cmake).

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, program } from './server';
import { git, makeDemoRepo } from './repositories';
import { Key, WebDriver, type Session } from './webdriver';

let home: ReturnType<typeof makeHome>;
let demo: string;
let driver: WebDriver;
let session: Session;

beforeAll(async () => {
  home = makeHome();
  demo = makeDemoRepo(home.dir, home.env).dir;
  driver = await WebDriver.start(home.env);
  session = await driver.session(program, ['--automation', demo]);
});

afterAll(async () => {
  await session?.close().catch(() => {});
  await driver?.stop();
  home?.remove();
});

describe('the history in the window', () => {
  it('lists the commits, selects one with a click and the next with the keyboard, and shows its details', async () => {
    const subjects = git(demo, home.env, ['log', '--exclude=refs/stash', '--all', '--date-order', '--format=%s']).trim().split('\n');
    const names = await session.waitFor<string[]>(
      `const rows = document.querySelectorAll('.commit-list [role="option"]');
       return rows.length === arguments[0] && [...rows].map((r) => r.getAttribute('aria-label').split(', ')[0]);`,
      [subjects.length],
      20_000,
    );
    expect(names).toEqual(subjects);

    // A real click on the second row.
    const [x, y] = await session.execute<[number, number]>(
      `const r = document.querySelectorAll('.commit-list [role="option"]')[1].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`,
    );
    await session.click(x, y);
    await session.waitFor(`return document.querySelector('.commit-details .message')?.textContent === arguments[0];`, [subjects[1]]);
    await session.keys(Key.ArrowDown);
    const selected = await session.waitFor<string>(
      `const s = document.querySelector('.commit-list [role="option"][aria-selected="true"]');
       const m = document.querySelector('.commit-details .message');
       return s && m && m.textContent === arguments[0] && s.getAttribute('aria-posinset');`,
      [subjects[2]],
    );
    expect(selected).toBe('3');
    const hash = git(demo, home.env, ['log', '--exclude=refs/stash', '--all', '--date-order', '--skip=2', '-n1', '--format=%H']).trim();
    expect(await session.execute<string>(`return document.querySelector('.commit-details .hash-btn').textContent;`)).toBe(hash.slice(0, 12));
    // Its changed files, and the first one's diff beside them.
    const files = git(demo, home.env, ['diff-tree', '--no-commit-id', '--name-only', '-r', hash]).trim().split('\n');
    const shown = await session.waitFor<string[]>(
      `const f = [...document.querySelectorAll('.commit-details .files [role="option"]')].map((o) => o.getAttribute('aria-label'));
       const d = document.querySelector('.commit-details .diff [role="region"]');
       return f.length > 0 && d !== null && d.getAttribute('aria-label') === f[0] && f;`,
    );
    expect(shown).toEqual(files);
  });
});
