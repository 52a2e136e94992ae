// The palette's own commands: the toolbar, the views, settings, terminal and log, and the menus of
// what is selected (the commit, the current branch, the changed file), built by the same menu
// functions the right-click menus use.

import type { AppModel } from '../../model/app.svelte';
import { command, menuCommands, registerCommands, type Command } from '../../model/commands';
import type { RepoTab } from '../../model/repo-tab.svelte';
import { translate } from '../../strings';
import { displayPath } from '../../model/paths';
import { commitMenu } from '../history/menus';
import { branchMenu } from '../sidebar/menus';
import { changedFilesMenu } from '../changes/file-menu';
import { stepTab } from '../common/shortcuts';
import { whitespaceLabelKeys } from '../common/diff';
import { diffWhitespaceOptions } from '../../model/host';

/** What the app itself offers, whatever the tab. */
export function appCommands(app: AppModel): Command[] {
  const group = translate('commands.app');
  const noRepo = app.active ? undefined : translate('commands.noRepo');
  const step = (by: 1 | -1) => {
    const index = app.active ? app.tabs.indexOf(app.active) : -1;
    const next = stepTab(index, app.tabs.length, by);
    if (next !== null) void app.selectTab(app.tabs[next]);
  };
  const oneTab = app.tabs.length < 2 ? translate('commands.oneTab') : undefined;
  return [
    command({ id: 'app.shortcuts', key: 'keys.title', group, shortcut: '?', run: () => (app.shortcutsOpen = true) }),
    command({ id: 'app.settings', key: 'toolbar.settings', group, run: () => (app.settingsOpen = true) }),
    command({ id: 'app.terminal', key: 'commands.terminal', group, disabled: noRepo, run: () => (app.terminalOpen = !app.terminalOpen) }),
    command({ id: 'app.log', key: 'commands.log', group, run: () => (app.log.open = !app.log.open) }),
    command({ id: 'app.open', key: 'open.dialog', group, run: () => app.openDialog() }),
    command({ id: 'app.clone', key: 'commands.clone', group, run: () => (app.cloneOpen = true) }),
    command({ id: 'app.create', key: 'welcome.create', group, run: () => app.createRepository() }),
    command({ id: 'app.nextTab', key: 'toolbar.nextTab', group, shortcut: 'Ctrl+Tab', disabled: oneTab, run: () => step(1) }),
    command({ id: 'app.prevTab', key: 'toolbar.prevTab', group, shortcut: 'Ctrl+Shift+Tab', disabled: oneTab, run: () => step(-1) }),
    command({ id: 'app.updates', key: 'settings.checkNow', group, run: () => app.checkUpdates(true) }),
    command({ id: 'app.refresh', key: 'refresh.action', group, shortcut: 'F5', disabled: noRepo, run: () => app.refreshActive() }),
  ];
}

/** The toolbar's actions and the views of the active tab. */
export function repoCommands(app: AppModel, repo: RepoTab): Command[] {
  const group = repo.name;
  const busy = app.working ? translate('commands.busy') : undefined;
  const operation = repo.status.state !== null ? translate('edit.busy') : undefined;
  const view = translate('commands.view');
  const show = (id: string, key: 'side.changes' | 'side.history', target: 'changes' | 'history') =>
    command({ id, key: 'commands.show', values: { name: translate(key) }, group: view, run: () => (repo.view = target) });
  const commands: Command[] = [
    { id: 'repo.fetch', label: 'Fetch', labels: ['Fetch'], group, disabled: busy, run: () => repo.remotes.fetch() },
    { id: 'repo.pull', label: 'Pull', labels: ['Pull'], group, disabled: busy, run: () => repo.remotes.pull() },
    { id: 'repo.push', label: 'Push', labels: ['Push'], group, disabled: busy, run: () => repo.remotes.push() },
    command({ id: 'repo.branch', key: 'branch.newTitle', group, run: () => repo.branches.create() }),
    command({ id: 'repo.merge', key: 'merge.title', group, disabled: busy ?? operation, run: () => repo.branches.mergeOrRebase() }),
    command({ id: 'repo.stash', key: 'stash.title', group, run: () => repo.stashes.push() }),
    show('view.changes', 'side.changes', 'changes'),
    show('view.history', 'side.history', 'history'),
    { id: 'view.lfs', label: 'Git LFS', labels: ['Git LFS'], group: view, run: () => ((repo.view = 'lfs'), repo.loadLfs()) },
  ];
  const { undo, redo } = repo.undo.stacks;
  commands.push(
    undo
      ? command({ id: 'repo.undo', key: 'undo.undo', values: { name: undo.label }, group, shortcut: 'Ctrl+Z', disabled: busy, run: () => repo.undo.undo() })
      : command({ id: 'repo.undo', key: 'undo.undoNothing', group, shortcut: 'Ctrl+Z', disabled: translate('undo.undoNothing'), run: () => {} }),
    redo
      ? command({ id: 'repo.redo', key: 'undo.redo', values: { name: redo.label }, group, shortcut: 'Ctrl+Shift+Z', disabled: busy, run: () => repo.undo.redo() })
      : command({ id: 'repo.redo', key: 'undo.redoNothing', group, shortcut: 'Ctrl+Shift+Z', disabled: translate('undo.redoNothing'), run: () => {} }),
    command({ id: 'repo.undoHistory', key: 'undo.history', group, run: () => (repo.undo.historyOpen = true) }),
    command({ id: 'repo.recover', key: 'recover.title', group, run: () => (repo.undo.recoverOpen = true) }),
  );
  if (repo.blame) commands.push(command({ id: 'view.closeBlame', key: 'blame.close', group: view, run: () => repo.closeBlame() }));
  // The diff's white-space choices other than the one in use.
  for (const option of diffWhitespaceOptions) {
    if (option !== repo.diffWhitespace) {
      commands.push(command({ id: `view.whitespace.${option}`, key: whitespaceLabelKeys[option], group: view, run: () => repo.setDiffWhitespace(option) }));
    }
  }
  return commands;
}

/** The menus of what is selected in the active tab. */
export function selectionCommands(repo: RepoTab): Command[] {
  const why = translate('commands.unavailable');
  const commands: Command[] = [];
  const hash = repo.selected;
  if (hash && repo.view === 'history' && !repo.blame) {
    commands.push(...menuCommands('commit', translate('commands.commit', { hash: hash.slice(0, 7) }), () => commitMenu(repo, hash), why));
  }
  const compare = repo.compare;
  if (compare && repo.view === 'history') {
    const group = repo.name;
    commands.push(
      command({ id: 'compare.swap', key: 'compare.swapTitle', group, run: () => compare.swap() }),
      command({ id: 'compare.close', key: 'compare.close', group, run: () => repo.closeCompare() }),
    );
  }
  const file = repo.file;
  if (file && !file.conflict && repo.view === 'changes') {
    const entry = (file.staged ? repo.status.staged : repo.status.unstaged).find((e) => e.path === file.path);
    if (entry) {
      commands.push(
        ...menuCommands('file', translate('commands.file', { path: displayPath(file.path) }), () => changedFilesMenu(repo, { files: [entry], staged: file.staged }), why),
      );
    }
  }
  const branch = repo.currentBranch;
  if (branch) {
    commands.push(...menuCommands('branch', translate('commands.branch', { name: branch.name }), () => branchMenu(repo, branch), why));
  }
  return commands;
}

/** Adds the app's commands to the registry; the returned function takes them away. */
export function registerAppCommands(app: AppModel): () => void {
  const removers = [
    registerCommands(() => appCommands(app)),
    registerCommands(() => (app.active ? repoCommands(app, app.active) : [])),
    registerCommands(() => (app.active ? selectionCommands(app.active) : [])),
  ];
  return () => removers.forEach((remove) => remove());
}
