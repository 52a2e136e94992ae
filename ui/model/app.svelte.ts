// The application-wide model: open tabs, settings, the busy task, toasts, the question dialog, the
// context menu, the GitHub user and the update offer. Views read its fields and call its methods.

import { setLanguage, translate } from '../strings';
import { applyTheme, readSystemAccent } from './themes';
import { applyProgress, errorText, HostClient, logPageSize, withAuthHint } from './host';
import { logStore, LogStore } from './log.svelte';
import type { GithubUser, Update } from './records';
import { createRepoQuestion, folderName, startingFiles } from './new-repo';
import { RepoTab } from './repo-tab.svelte';
import { defaultSettings, loadSettings, storeSettings, withRecent, type Settings } from './settings';
import { BrowserWindowShell, type Unsubscribe, type WindowShell } from './window-shell';
import type { FolderBrowserRequest } from './folder-browser.svelte';
import type { Transport } from './transport';
import type {
  BusyTask as BusyTaskFields,
  DialogAnswers,
  DialogField,
  DialogQuestion,
  EditHistoryRequest,
  LogLevel,
  MenuEvent,
  MenuItem,
} from './types';

/** How long a finished task stays on screen when its caller asks it to linger. */
export const taskLinger = 1600;
/** The local-storage key that keeps browser mode's plain typed-path question instead of the folder browser. */
export const typedPathsKey = 'ibis-git.typedPaths';
/** How long a toast stays. */
export const toastLifetime = 8000;
/** The automatic update check waits this long after start. */
export const updateCheckDelay = 3000;
/**
 * Where copies that cannot update themselves get a new version. A reserved name like the built-in
 * update feed base; a release build passes its real page to the model.
 */
export const defaultDownloadPage = 'https://ibis-git.invalid/download';

/** The long action the busy indicator shows. */
export class BusyTask implements BusyTaskFields {
  label = $state('');
  detail = $state('');
  /** 0 to 100, or null for an indefinite bar. */
  percent = $state<number | null>(null);
  done = $state(false);
  /** A long action (fetch, pull, push, clone): its progress is announced to screen readers. */
  announce = $state(false);

  constructor(label: string) {
    this.label = label;
  }
}

export interface Toast {
  id: number;
  text: string;
  /** Errors are announced at once, notices politely. */
  level: LogLevel;
}

/** What the question dialog shows; it answers through `resolve`, which also takes the dialog down. */
export interface DialogRequest extends DialogQuestion {
  /** The answers on confirm, null on cancel or close. Only the first call counts. */
  resolve(answers: DialogAnswers | null): void;
}

/** The open context menu: the pointer's window coordinates and the items. */
export interface MenuRecord {
  x: number;
  y: number;
  items: MenuItem[];
}

/** The host's update offer with the state of its installation. */
export interface UpdateOffer extends Update {
  /** The download percentage while installing, else null. */
  progress: number | null;
  installed: boolean;
}

/** Asks for the file-history dialog of one file. */
export interface HistoryRequest {
  repo: RepoTab;
  path: string;
}

/** A select field's current choices. */
export function fieldOptions(field: DialogField, answers: DialogAnswers): readonly string[] {
  const options = field.options ?? [];
  return typeof options === 'function' ? options(answers) : options;
}

/** Puts every select answer that is not among its current options on the first one (or ""). */
export function settleAnswers(fields: readonly DialogField[], answers: DialogAnswers): void {
  for (const field of fields) {
    if (field.type !== 'select') continue;
    const options = fieldOptions(field, answers);
    const answer = answers[field.key];
    if (typeof answer !== 'string' || !options.includes(answer)) answers[field.key] = options[0] ?? '';
  }
}

/** The answers a question starts with: each field's value, else "" (false for a checkbox). */
export function initialAnswers(fields: readonly DialogField[]): DialogAnswers {
  const answers: DialogAnswers = {};
  for (const field of fields) answers[field.key] = field.value ?? (field.type === 'checkbox' ? false : '');
  settleAnswers(fields, answers);
  return answers;
}

/** An opening started by start-up: where its tab goes, and who hears which tab shows it. */
interface StartupOpen {
  rank: number;
  placed: (tab: RepoTab | null) => void;
}

/** `tabs` with `tab` before the first one ranked after it; unranked tabs count as last. */
export function placeByRank(tabs: readonly RepoTab[], tab: RepoTab, rank: (t: RepoTab) => number | undefined): RepoTab[] {
  const own = rank(tab) ?? Infinity;
  const at = tabs.findIndex((t) => (rank(t) ?? Infinity) > own);
  return at < 0 ? [...tabs, tab] : [...tabs.slice(0, at), tab, ...tabs.slice(at)];
}

export interface AppModelOptions {
  transport: Transport;
  shell: WindowShell;
  /** The log the panel shows; the UI's own by default. */
  log?: LogStore;
  downloadPage?: string;
}

/**
 * Resolves once the next frame has been drawn; at once where nothing draws, and after 100 ms at the
 * latest (a hidden window draws no frames).
 */
function afterPaint(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function') return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

export class AppModel {
  readonly host: HostClient;
  readonly shell: WindowShell;
  readonly log: LogStore;
  readonly downloadPage: string;

  /** Replaced whole on every change. */
  tabs = $state.raw<RepoTab[]>([]);
  #active = $state.raw<RepoTab | null>(null);
  /**
   * The tab shown. Only it is watched for changes: each watch is a command that lasts, and a browser
   * gives one page a few connections at a time; the others refresh when they are selected.
   */
  get active(): RepoTab | null {
    return this.#active;
  }
  set active(tab: RepoTab | null) {
    if (tab === this.#active) return;
    this.#active?.unwatch();
    this.#active = tab;
    if (tab?.opened) tab.watch();
  }
  settings = $state<Settings>(defaultSettings());
  settingsOpen = $state(false);
  terminalOpen = $state(false);
  /** The page's own folder browser, while it asks. */
  folderBrowser = $state.raw<FolderBrowserRequest | null>(null);
  themeRevision = $state(0);
  cloneOpen = $state(false);
  task = $state.raw<BusyTask | null>(null);
  toasts = $state.raw<Toast[]>([]);
  dialog = $state.raw<DialogRequest | null>(null);
  menu = $state.raw<MenuRecord | null>(null);
  user = $state.raw<GithubUser | null>(null);
  update = $state<UpdateOffer | null>(null);
  history = $state.raw<HistoryRequest | null>(null);
  editHistory = $state.raw<EditHistoryRequest | null>(null);
  systemAccent = $state<string | null>(null);
  toastId = $state(0);
  /** The command palette and the keyboard shortcuts list. */
  paletteOpen = $state(false);
  shortcutsOpen = $state(false);

  /**
   * Start-up has applied the title bar and the theme and placed the tabs it opens: the root view
   * draws its frame, while those tabs' rows are still on their way.
   */
  framed = $state(false);

  /** A task is running (shown and not finished). */
  readonly working = $derived(this.task !== null && !this.task.done);

  // Questions wait here while an earlier one is shown; the shown one is the first.
  #questions: DialogRequest[] = [];
  #subscriptions: Unsubscribe[] = [];
  #updateTimer: ReturnType<typeof setTimeout> | undefined;
  // Where start-up's tabs go among each other, whichever root answers first.
  #ranks = new WeakMap<RepoTab, number>();

  constructor(options: AppModelOptions) {
    this.shell = options.shell;
    this.log = options.log ?? logStore;
    this.host = new HostClient(options.transport, this.log.append);
    this.downloadPage = options.downloadPage ?? defaultDownloadPage;
    this.settings = loadSettings(this.shell.storage);
  }

  /**
   * Start-up. Nothing waits for another: the accent, the signed-in user, the launch path and each
   * restored tab's root and first page are asked for at once. `framed` is set when the title bar,
   * the theme and the tabs are in place (the root view draws nothing before); the promise resolves
   * when every tab has opened.
   */
  async init(): Promise<void> {
    setLanguage(this.settings.lang);
    // Browser mode asks for folders with the page's own browser, unless typed paths are asked for.
    if (this.shell instanceof BrowserWindowShell) {
      const shell = this.shell;
      const typed = shell.askPath;
      shell.askPath = (title, create) =>
        shell.storage.getItem(typedPathsKey) === '1' ? typed(title) : this.browseFolder(title, create);
    }
    const titleBar = this.applyTitleBar();
    const accent = readSystemAccent(this.host).then((value) => {
      this.systemAccent = value;
      this.theme();
    });
    const launchAnswer = this.host.launchPath().catch(() => null);
    this.host.githubUser().then(
      (user) => (this.user = user ?? null),
      () => {},
    );
    this.#subscriptions.push(
      this.shell.onColorSchemeChange(() => this.theme()),
      this.shell.onFocus(() => void this.onFocus()),
      // Dropped folders open side by side, none waiting for another.
      this.shell.onFilesDropped((paths) => {
        for (const path of paths) void this.openPath(path);
      }),
    );

    // Every successful open saves and so overwrites `settings.active`: remember it first.
    const remembered = this.settings.active;
    const restoring = [...this.settings.tabs];
    const placements: Promise<RepoTab | null>[] = [];
    const start = (path: string, quiet: boolean, rank: number) => {
      let placed!: (tab: RepoTab | null) => void;
      const tab = new Promise<RepoTab | null>((resolve) => (placed = resolve));
      placements.push(tab);
      const opened = this.openPath(path, quiet, { rank, placed });
      // Settled however the opening ends (a failure before its tab was placed, say).
      void opened.finally(() => placed(null));
      return { opened, tab };
    };
    const opens = restoring.map((path, rank) => start(path, true, rank).opened);
    const launch = await launchAnswer;
    let launched: Promise<RepoTab | null> = Promise.resolve(null);
    if (launch) {
      // A launch path that is one of the restored tabs is only chosen.
      if (restoring.includes(launch)) {
        launched = Promise.all(placements).then(() => this.tabs.find((t) => t.path === launch) ?? null);
      } else {
        const opening = start(launch, false, restoring.length);
        opens.push(opening.opened);
        launched = opening.tab;
      }
    }
    await Promise.all([titleBar, accent, ...placements]);
    const chosen = (await launched) ?? this.tabs.find((t) => t.path === remembered) ?? this.tabs.at(-1) ?? null;
    if (chosen && this.tabs.includes(chosen)) this.active = chosen;
    this.framed = true;
    void this.#followHandovers();
    await Promise.all(opens);
    this.save();

    if (this.settings.checkUpdates) {
      this.#updateTimer = setTimeout(() => void this.checkUpdates(false), updateCheckDelay);
    }
  }

  /** Opens each folder a later start of the program hands over, until the host closes. */
  async #followHandovers(): Promise<void> {
    for (;;) {
      let path: string | null;
      try {
        path = await this.host.launchNext();
      } catch {
        return;
      }
      if (path === null) return;
      await this.openPath(path);
    }
  }

  /** Drops the shell subscriptions and the pending update check. */
  dispose(): void {
    for (const unsubscribe of this.#subscriptions.splice(0)) unsubscribe();
    clearTimeout(this.#updateTimer);
  }

  /** Runs work with a new task shown; a later task replaces it on screen and is not cleared by its end. */
  async track<T>(label: string, linger: boolean, work: (task: BusyTask) => Promise<T>): Promise<T> {
    const task = new BusyTask(label);
    this.task = task;
    const remove = () => {
      if (this.task === task) this.task = null;
    };
    let result: T;
    try {
      result = await work(task);
    } catch (error) {
      remove();
      throw error;
    }
    task.done = true;
    task.percent = 100;
    task.detail = '';
    if (linger) setTimeout(remove, taskLinger);
    else remove();
    return result;
  }

  /** Shows a message for a while and logs it at its level (an error also opens the log). */
  toast(text: string, level: LogLevel = 'error'): void {
    this.log.append(level, text);
    const id = ++this.toastId;
    this.toasts = [...this.toasts, { id, text, level }];
    setTimeout(() => this.dismissToast(id), toastLifetime);
  }

  dismissToast(id: number): void {
    if (this.toasts.some((t) => t.id === id)) this.toasts = this.toasts.filter((t) => t.id !== id);
  }

  /**
   * Shows a question; resolves with the answers on confirm, null on cancel. Only one question is
   * shown at a time: one asked while another is open waits for it, so no answer is lost.
   */
  ask(question: DialogQuestion): Promise<DialogAnswers | null> {
    return new Promise((resolve) => {
      let answered = false;
      const request: DialogRequest = {
        ...question,
        resolve: (answers) => {
          if (answered) return;
          answered = true;
          this.#questions = this.#questions.filter((q) => q !== request);
          if (this.dialog === request) this.dialog = this.#questions[0] ?? null;
          resolve(answers === null ? null : { ...answers });
        },
      };
      this.#questions.push(request);
      if (this.dialog === null) this.dialog = request;
    });
  }

  /** Opens a context menu at the pointer instead of the web view's own. */
  showMenu(event: MenuEvent, items: MenuItem[]): void {
    event.preventDefault();
    this.menu = { x: event.clientX, y: event.clientY, items };
  }

  closeMenu(): void {
    this.menu = null;
  }

  /** A click on a menu item: the menu closes first, then the item's action runs. */
  chooseMenuItem(item: MenuItem): void {
    if (item.disabled) return;
    this.menu = null;
    Promise.resolve()
      .then(() => item.action())
      .catch((error: unknown) => this.toast(errorText(error)));
  }

  async copy(text: string): Promise<void> {
    try {
      await this.shell.writeClipboard(text);
    } catch (error) {
      this.toast(errorText(error));
    }
  }

  /**
   * Opens a repository in a tab, or switches to it when it is open; failures go to `recoverOpen`.
   * Start-up's `restore` places the tab by its rank as soon as its root is known (its rows follow)
   * and leaves choosing the active tab to start-up; `placed` hears of the tab that shows the root.
   */
  async openPath(path: string, quiet = false, restore?: StartupOpen): Promise<void> {
    try {
      // A saved or recent path is normally its repository's root: its first page is asked for beside
      // `repo_root` and kept only when the root is that very path.
      const rootAnswer = this.host.repoRoot(path);
      const guessed = this.tabs.some((t) => t.path === path) ? null : this.host.logOpen(path, 0, logPageSize);
      // Not a repository, or not its root: `repo_root` says so, and this answer is not read.
      guessed?.catch(() => {});
      const root = await rootAnswer;
      const open = this.tabs.find((t) => t.path === root);
      // An answer nobody reads: its history listing ends.
      if (root !== path || open) void guessed?.then((g) => (g.session === null ? undefined : this.host.logClose(g.session)), () => {});
      if (open) {
        if (restore) restore.placed(open);
        else this.active = open;
        return;
      }
      const tab = new RepoTab(this, root);
      // The tab is shown as soon as its first log page is stored, before overview and status answer
      // (at start-up at once: there is nothing else to show meanwhile).
      const before = this.active;
      let shown = false;
      let raced = false;
      const show = () => {
        if (shown) return afterPaint();
        shown = true;
        // The same folder dropped twice opens twice at once; keep one tab per root.
        const other = this.tabs.find((t) => t.path === root);
        raced = other !== undefined;
        if (restore) {
          if (!raced) {
            this.#ranks.set(tab, restore.rank);
            this.tabs = placeByRank(this.tabs, tab, (t) => this.#ranks.get(t));
          }
          restore.placed(other ?? tab);
          return afterPaint();
        }
        this.tabs = raced ? this.tabs : [...this.tabs, tab];
        this.active = other ?? tab;
        return afterPaint();
      };
      if (restore) void show();
      if (raced) return;
      try {
        await this.track(translate('busy.open', { name: tab.name }), false, () =>
          tab.open(show, root === path ? (guessed ?? undefined) : undefined),
        );
      } catch (error) {
        if (shown && !raced) this.#discardTab(tab, before);
        throw error;
      }
      void show();
      if (raced) {
        tab.close();
        return;
      }
      this.settings.recent = withRecent(this.settings.recent, root);
      this.save();
      tab.opened = true;
      if (this.active === tab) tab.watch();
      // The undo history (and any pruning it is due) once the tab is open and quiet.
      void tab.writeCommitGraph().then(() => tab.undo.load());
    } catch (error) {
      if (!quiet) await this.recoverOpen(path, errorText(error));
    }
  }

  /** Turns a failed open into the question or message that helps: trust, pick, or the text. */
  async recoverOpen(path: string, message: string): Promise<void> {
    if (message.includes('dubious ownership')) {
      const folder = safeDirectory(message) ?? path;
      const answers = await this.ask({
        title: translate('open.trustTitle'),
        message: translate('open.trustMessage', { path: folder }),
        confirm: translate('open.trust'),
      });
      if (!answers) return;
      try {
        await this.host.trustRepo(folder);
      } catch {
        return;
      }
      await this.openPath(path);
      return;
    }
    if (message.includes('not a git repository')) {
      let found: string[] = [];
      let searched = false;
      try {
        found = await this.host.reposIn(path);
        searched = true;
      } catch {
        // Missing or unreadable: nothing to open, and no place for a new repository either.
      }
      if (searched && found.length === 0) {
        // A plain folder the user chose: the repository it lacks can be made right there.
        await this.createRepository(path, translate('open.createHere', { path }));
      } else if (found.length === 1) {
        await this.openPath(found[0]);
      } else if (found.length > 1) {
        const answers = await this.ask({
          title: translate('open.pickTitle'),
          fields: [{ key: 'repo', label: translate('open.pickLabel'), type: 'select', options: found, value: found[0] }],
          confirm: translate('open.action'),
        });
        const chosen = answers?.repo;
        if (typeof chosen === 'string' && chosen !== '') await this.openPath(chosen);
      } else {
        this.toast(translate('open.notRepo', { path }));
      }
      return;
    }
    this.toast(message);
  }

  /** The system folder picker, then `openPath`; the page's own folder browser also offers a new repository in the folder. */
  async openDialog(): Promise<void> {
    let createIn = null as string | null;
    const folder = await this.pickFolder(translate('open.dialog'), (path) => (createIn = path));
    if (createIn !== null) await this.createRepository(createIn);
    else if (folder) await this.openPath(folder);
  }

  /**
   * `git init` in a folder (asked for when not given) with the starting files the user picks,
   * then opened as a tab. `message` says why it is offered.
   */
  async createRepository(folder?: string, message?: string): Promise<boolean> {
    const path = folder ?? (await this.pickFolder(translate('create.dialog')));
    if (!path) return false;
    const answers = await this.ask(createRepoQuestion(path, message));
    if (!answers) return false;
    const files = startingFiles(path, answers);
    let root: string;
    try {
      root = await this.track(translate('busy.create', { name: folderName(path) }), false, () =>
        this.host.initRepo(path, files.readme, files.gitignore),
      );
    } catch (error) {
      this.toast(errorText(error));
      return false;
    }
    await this.openPath(root);
    return true;
  }

  /**
   * The system folder picker; null when cancelled. Where it cannot be shown, the page's own folder
   * browser, which offers `create` (a new repository in the folder it shows) when given.
   */
  async pickFolder(title: string, create?: (path: string) => void): Promise<string | null> {
    try {
      return await this.shell.pickFolder(title, create);
    } catch (error) {
      this.log.append('warning', errorText(error));
      return this.browseFolder(title, create);
    }
  }

  /** The folder browser the page draws itself; null when closed without a choice. */
  browseFolder(title: string, create?: (path: string) => void): Promise<string | null> {
    this.folderBrowser?.resolve(null);
    return new Promise((resolve) => {
      const request: FolderBrowserRequest = {
        title,
        resolve: (path) => {
          if (this.folderBrowser === request) this.folderBrowser = null;
          resolve(path);
        },
        create: create
          ? (path) => {
              create(path);
              request.resolve(null);
            }
          : undefined,
      };
      this.folderBrowser = request;
    });
  }

  async selectTab(tab: RepoTab): Promise<void> {
    this.active = tab;
    this.save();
    await tab.refreshOrToast();
  }

  /** A tab whose opening failed after it was shown goes again, and the one active before comes back. */
  #discardTab(tab: RepoTab, before: RepoTab | null): void {
    tab.close();
    this.tabs = this.tabs.filter((t) => t !== tab);
    if (this.active === tab) this.active = before && this.tabs.includes(before) ? before : (this.tabs.at(-1) ?? null);
  }

  /** Removes the tab; when it was active, the one now in its place takes over, else the one before. */
  closeTab(tab: RepoTab): void {
    const index = this.tabs.indexOf(tab);
    if (index < 0) return;
    const tabs = this.tabs.filter((t) => t !== tab);
    tab.close();
    this.tabs = tabs;
    if (this.active === tab) this.active = tabs[index] ?? tabs[index - 1] ?? null;
    this.save();
  }

  /** Clones (with its submodules unless told otherwise) and opens the new working copy; the clone dialog closes on success. */
  async clone(url: string, dest: string, submodules = true): Promise<void> {
    let path: string;
    try {
      path = await this.track(translate('busy.clone', { url }), false, (task) => {
        task.announce = true;
        return this.host.clone(url, dest, (line) => applyProgress(task, line), submodules);
      });
    } catch (error) {
      if (errorText(error).includes('already exists')) {
        await this.openPath(dest);
        this.cloneOpen = false;
      } else {
        this.toast(withAuthHint(error));
      }
      return;
    }
    await this.openPath(path);
    this.cloneOpen = false;
  }

  /** Looks for a newer version; a manual check also says when there is none and when it failed. */
  async checkUpdates(manual: boolean): Promise<void> {
    let offer: Update | null;
    try {
      offer = await this.track(translate('busy.updateCheck'), false, () => this.host.updateCheck());
    } catch (error) {
      const text = translate('update.failed', { error: errorText(error) });
      if (manual) this.toast(text);
      else this.log.append('warning', text);
      return;
    }
    if (offer) this.update = { ...offer, progress: null, installed: false };
    else if (manual) this.toast(translate('update.latest'), 'info');
  }

  /** Downloads and installs the offer, or sends a copy that cannot update itself to the site. */
  async installUpdate(): Promise<void> {
    const offer = this.update;
    if (!offer) return;
    if (!offer.installable) {
      this.update = null;
      try {
        await this.shell.openExternal(this.downloadPage);
      } catch (error) {
        this.toast(errorText(error));
      }
      return;
    }
    offer.progress = 0;
    let finished = false;
    try {
      await this.host.updateInstall((percent) => {
        // A message released after the answer must not bring the bar back.
        if (!finished) offer.progress = percent;
      });
      offer.installed = true;
    } catch (error) {
      this.toast(errorText(error));
    } finally {
      finished = true;
      offer.progress = null;
    }
  }

  async restartForUpdate(): Promise<void> {
    try {
      await this.host.updateRestart();
    } catch (error) {
      this.toast(errorText(error));
    }
  }

  /** The window gained focus: follow a changed system accent and quietly refresh the active tab. */
  async onFocus(): Promise<void> {
    const accent = await readSystemAccent(this.host);
    if (accent !== this.systemAccent) {
      this.systemAccent = accent;
      this.theme();
    }
    // A background refresh stays quiet (the next action or focus tries again) unless the folder went away.
    await this.active?.quietRefresh();
  }

  /** The "Refresh" command (F5, Ctrl+R): the active tab reloads, and says why when it cannot. */
  async refreshActive(): Promise<void> {
    await this.active?.refreshOrToast();
  }

  /** The embedded terminal, in the tab's repository. */
  async openTerminal(tab: RepoTab): Promise<void> {
    if (this.active !== tab) await this.selectTab(tab);
    this.terminalOpen = true;
  }

  #watchIds = 0;
  /** Ids for the host's watches, unique in this page. */
  nextWatchId(): number {
    return ++this.#watchIds;
  }

  /** A tab whose folder went away: another folder (the one it was moved to) opens in its place. */
  async locate(tab: RepoTab): Promise<void> {
    const folder = await this.pickFolder(translate('folderGone.locateTitle'));
    if (!folder) return;
    const before = this.tabs.length;
    await this.openPath(folder);
    if (this.tabs.length > before || this.active !== tab) this.closeTab(tab);
  }

  theme(): void {
    applyTheme(this.settings.palette, this.settings.mode, this.systemAccent, this.shell.themeTarget);
    this.themeRevision++;
  }

  /** Shows or hides the system title bar as the settings say. */
  async applyTitleBar(): Promise<void> {
    try {
      await this.shell.setDecorations(this.settings.systemTitleBar);
    } catch (error) {
      this.toast(errorText(error));
    }
  }

  /** Records the open tabs and the active one, then writes the whole settings record. */
  save(): void {
    this.settings.tabs = this.tabs.map((t) => t.path);
    if (this.active) this.settings.active = this.active.path;
    storeSettings(this.shell.storage, $state.snapshot(this.settings) as Settings);
  }
}

/**
 * The folder git's dubious-ownership message names after "safe.directory": white space and an
 * optional single quote skipped, up to the next single quote or line end. Null when there is none.
 */
export function safeDirectory(message: string): string | null {
  const match = /safe\.directory\s*'?([^'\r\n]*)/.exec(message);
  const folder = match?.[1].trim() ?? '';
  return folder === '' ? null : folder;
}
