// The merge editor's keys for moving between conflicts, wherever the focus is inside it.

export interface MergeKeyPress {
  key: string;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** F7 / Alt+Down: the next conflict; Shift+F7 / Alt+Up: the previous one; else null. */
export function conflictStep(press: MergeKeyPress): 1 | -1 | null {
  if (press.ctrlKey || press.metaKey) return null;
  if (press.key === 'F7' && !press.altKey) return press.shiftKey ? -1 : 1;
  if (press.altKey && !press.shiftKey && press.key === 'ArrowDown') return 1;
  if (press.altKey && !press.shiftKey && press.key === 'ArrowUp') return -1;
  return null;
}
