// A repository tab on the fake host for action tests: every git action is recorded with what the
// busy indicator showed while it was sent, and questions are answered by the test.

import { AppModel } from '../app.svelte';
import { LogStore } from '../log.svelte';
import type { HostCommands } from '../host';
import { RepoTab } from '../repo-tab.svelte';
import { FakeHost, overviewFixture, serveRepos, statusFixture, type FakeRepo } from './fake-host';
import { FakeShell } from './fake-shell';
import { answerQuestions, type Questions } from './questions';

type GitArgs = HostCommands['git_action']['args'];

export interface SentAction {
  args: string[];
  stdin?: string;
  /** Standard input in the escaped form (a patch rebuilt from a diff). */
  stdinBytes?: string;
  /** The busy task's label and percent when the vector was sent. */
  label: string | undefined;
  percent: number | null | undefined;
}

export interface Harness {
  host: FakeHost;
  app: AppModel;
  repo: FakeRepo;
  tab: RepoTab;
  questions: Questions;
  sent: SentAction[];
  /** What the host does for each git action after recording it; return a failure text to fail. */
  onGit: (args: GitArgs) => string | void;
  /** The vectors sent, in order. */
  vectors(): string[][];
  /** The number of refreshes so far (status queries). */
  refreshes(): number;
}

export const root = '/w/repo';

/** A tab whose first refresh has loaded `repo` (main with one commit unless the test says otherwise). */
export async function actionHarness(repo: Partial<FakeRepo> = {}): Promise<Harness> {
  const full: FakeRepo = { root, overview: overviewFixture(), status: statusFixture(), commits: [], ...repo };
  const host = serveRepos(new FakeHost(), [full]);
  const app = new AppModel({ transport: host, shell: new FakeShell(), log: new LogStore() });
  const tab = new RepoTab(app, root);
  const harness: Harness = {
    host,
    app,
    repo: full,
    tab,
    questions: answerQuestions(app),
    sent: [],
    onGit: () => {},
    vectors: () => harness.sent.map((s) => s.args),
    refreshes: () => host.argsOf('status').length,
  };
  host.answer('git_action', (args) => {
    harness.sent.push({
      args: args.args,
      ...(args.stdin === undefined ? {} : { stdin: args.stdin }),
      ...(args.stdinBytes === undefined ? {} : { stdinBytes: args.stdinBytes }),
      label: app.task?.label,
      percent: app.task?.percent,
    });
    const failure = harness.onGit(args);
    if (typeof failure === 'string') throw failure;
    return '';
  });
  await tab.refresh();
  return harness;
}

/** What was toasted so far, as level and text (the log's command lines left out). */
export function toasted(app: AppModel): [string, string][] {
  const shown = new Set(app.toasts.map((t) => t.text));
  return app.log.entries.filter((e) => shown.has(e.text)).map((e) => [e.level, e.text]);
}
