import { describe, expect, it } from 'vitest';
import { AppModel } from '../../model/app.svelte';
import { LogStore } from '../../model/log.svelte';
import { RepoTab } from '../../model/repo-tab.svelte';
import { FakeHost, serveRepos } from '../../model/testing/fake-host';
import { FakeShell } from '../../model/testing/fake-shell';
import { repoCommands } from './app-commands';

describe('the diff white-space commands', () => {
  it('offer the choices not in use and set the tab\'s choice', () => {
    const host = serveRepos(new FakeHost(), [{ root: '/w/repo' }]);
    const app = new AppModel({ transport: host, shell: new FakeShell(), log: new LogStore() });
    const tab = new RepoTab(app, '/w/repo');
    const whitespace = () => repoCommands(app, tab).filter((c) => c.id.startsWith('view.whitespace.'));
    expect(whitespace().map((c) => [c.id, c.label])).toEqual([
      ['view.whitespace.amount', 'Ignore changes in amount of whitespace'],
      ['view.whitespace.all', 'Ignore whitespace'],
    ]);
    whitespace()[1].run();
    expect(tab.diffWhitespace).toBe('all');
    expect(whitespace().map((c) => c.id)).toEqual(['view.whitespace.exact', 'view.whitespace.amount']);
    expect(whitespace()[0].labels).toContain('Показывать все изменения пробелов');
  });
});
