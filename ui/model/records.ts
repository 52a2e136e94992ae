// The records the host returns, member names exactly as the host writes them (snake_case).

/** A local branch of the overview. */
export interface Branch {
  name: string;
  /** Short upstream name such as origin/main; empty when none is configured. */
  upstream: string;
  ahead: number;
  behind: number;
  hash: string;
  current: boolean;
  /** Checked out in another working tree of the same repository. */
  elsewhere: boolean;
}

export interface Stash {
  /** The reflog selector, for example stash@{0}. */
  name: string;
  hash: string;
  message: string;
}

/** Result of `overview`. */
export interface Overview {
  head: string | null;
  /** Null when the repository has no commits yet. */
  head_hash: string | null;
  branches: Branch[];
  remote_branches: string[];
  tags: string[];
  stashes: Stash[];
  remotes: string[];
  /** The annotated tags' taggers and messages. */
  tag_notes?: TagNote[];
  /** Every remote's fetch and push URLs (a password written into one left out). */
  remote_urls?: RemoteUrl[];
}

export interface TagNote {
  name: string;
  tagger: string;
  /** With its angle brackets, as git writes it. */
  email: string;
  /** Seconds since the epoch. */
  time: number;
  message: string;
}

export interface RemoteUrl {
  remote: string;
  url: string;
  kind: 'fetch' | 'push';
}

export interface Identity {
  name: string;
  email: string;
}

/** user.name and user.email for every repository, and for one (null without a repository). */
export interface Identities {
  global: Identity;
  local: Identity | null;
}

/** One element of `log`, newest first. */
export interface Commit {
  hash: string;
  parents: string[];
  author: string;
  email: string;
  /** Author date, seconds since the epoch. */
  time: number;
  /** git's decoration text, for example "HEAD -> main, origin/main, tag: v1". */
  refs: string;
  subject: string;
}

/** One element of `file_log`: the file's path in that commit and, for a rename, its old path. */
export interface FileCommit extends Commit {
  path: string;
  old_path: string | null;
}

export interface StatusEntry {
  path: string;
  old_path: string | null;
  /** One letter: M, T, A, D, R, C, "?" for untracked, "U" for conflicted. */
  code: string;
}

export type RepoState = 'rebase' | 'merge' | 'cherry-pick' | 'revert';

/** Result of `status`. */
export interface Status {
  staged: StatusEntry[];
  unstaged: StatusEntry[];
  conflicted: StatusEntry[];
  state: RepoState | null;
  /** Prepared commit message of a merge, cherry-pick or revert. */
  message: string | null;
}

export interface ConflictSide {
  name: string;
  time: number | null;
  /** Abbreviated hash, a space and the subject. */
  commit: string | null;
  /** Null when the side has no version of the file. */
  size: number | null;
}

/** Result of `conflict_diff`. */
export interface ConflictInfo {
  ours: ConflictSide;
  theirs: ConflictSide;
  diff: string;
  /** The commit being merged or applied and the branches at it; null outside an operation (a stash). */
  incoming?: { hash: string; subject: string; branches: string[] } | null;
}

/** Result of `commit_show`; `files` are compared with the first parent. */
export interface CommitDetail {
  hash: string;
  parents: string[];
  author: string;
  email: string;
  time: number;
  message: string;
  files: StatusEntry[];
}

/** Result of `compare_files`: the two sides fixed to full hashes (null: the working tree) and the files between them. */
export interface CompareResult {
  from: string | null;
  to: string | null;
  files: StatusEntry[];
}

/** git's verdict on a commit's signature, one per letter of its %G? placeholder. */
export type SignatureVerdict = 'good' | 'bad' | 'unknown' | 'expired' | 'expiredKey' | 'revoked' | 'cannotCheck' | 'none';

/** Result of `commit_signature`. */
export interface CommitSignature {
  /** null for an unsigned commit. */
  kind: 'gpg' | 'ssh' | 'x509' | null;
  verdict: SignatureVerdict;
  signer: string;
  key: string;
  fingerprint: string;
  /** What git said while checking (why it could not), or empty. */
  message: string;
}

export interface LfsFile {
  path: string;
  /** Size as LFS prints it, for example "1.2 MB". */
  size: string;
  local: boolean;
}

/** Result of `lfs_info`. */
export interface LfsInfo {
  installed: boolean;
  patterns: string[];
  files: LfsFile[];
}

/** Result of `github_user`. */
export interface GithubUser {
  login: string;
  name: string | null;
  avatar_url: string;
}

/** One element of `github_repos`. */
export interface GithubRepo {
  full_name: string;
  clone_url: string;
  ssh_url: string;
  private: boolean;
}

/** One element of `ssh_keys`. */
export interface SshKey {
  name: string;
  public_key: string;
}

/** Result of `update_check` when a newer version is offered. */
export interface Update {
  version: string;
  /** False only when the running copy cannot tell how it was installed. */
  installable: boolean;
}

/** One element of `worktrees`; the first is the main working tree. */
export interface Worktree {
  path: string;
  /** The checked-out commit; empty for a bare repository. */
  hash: string;
  /** The checked-out branch's short name; null when detached or bare. */
  branch: string | null;
  main: boolean;
  bare: boolean;
  detached: boolean;
  locked: boolean;
  lock_reason: string;
  /** Its folder is gone; "Prune" forgets it. */
  prunable: boolean;
  prunable_reason: string;
}

export type SubmoduleState = 'current' | 'uninitialized' | 'out_of_date' | 'conflict';

/** One element of `submodules`, nested ones after the one that holds them. */
export interface Submodule {
  /** Relative to the repository's top-level folder, with "/" between folders. */
  path: string;
  /** The commit the repository records; empty when it records none. */
  recorded: string;
  /** The commit checked out; empty when not initialised. */
  commit: string;
  state: SubmoduleState;
  /** Files changed inside it (or inside a submodule it holds). */
  modified: boolean;
}
