// The commit box's message and amend switch, with what filled them in so that can be taken back.

/** A commit message as the box holds it. */
export interface DraftMessage {
  summary: string;
  description: string;
}

export class CommitDraft {
  summary = $state('');
  description = $state('');
  amend = $state(false);
  /** The message that switching amend on filled in, so switching it off can take it back. */
  amended: DraftMessage | null = null;
  /** The last message git prepared (for a merge and the like) that the box has seen. */
  prepared: string | null = null;

  get empty(): boolean {
    return this.summary.trim() === '' && this.description.trim() === '';
  }

  fill(message: DraftMessage): void {
    this.summary = message.summary;
    this.description = message.description;
  }

  /** Empties the box and turns amend off. */
  clear(): void {
    this.summary = '';
    this.description = '';
    this.amend = false;
    this.amended = null;
  }

  /** Fills an empty box once with each new message git prepared. */
  fillPrepared(message: string | null): void {
    if (message && message !== this.prepared && this.empty) {
      const lines = message.split(/\r\n|\r|\n/);
      this.fill({ summary: lines[0], description: lines.slice(1).join('\n').trim() });
    }
    this.prepared = message;
  }
}
