import { describe, expect, it, vi } from 'vitest';
import { conflictMenuItems } from './conflict-menu';

describe('conflictMenuItems', () => {
  it('opens the merge editor first, then offers the whole files and the path', () => {
    const actions = { openMerge: vi.fn(), keep: vi.fn(), copyPath: vi.fn() };
    const items = conflictMenuItems('src/a.txt', actions);
    expect(items.map((i) => [i.label, i.divider ?? false])).toEqual([
      ['Open merge editor', false],
      ['Ours', true],
      ['Theirs', false],
      ['Copy path', true],
    ]);
    items.forEach((item) => item.action());
    expect(actions.openMerge).toHaveBeenCalledWith('src/a.txt');
    expect(actions.keep.mock.calls).toEqual([
      ['src/a.txt', 'ours'],
      ['src/a.txt', 'theirs'],
    ]);
    expect(actions.copyPath).toHaveBeenCalledWith('src/a.txt');
  });
});
