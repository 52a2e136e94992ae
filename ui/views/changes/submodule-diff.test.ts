import { describe, expect, it } from 'vitest';
import { parseSubmoduleDiff } from './submodule-diff';

describe('parseSubmoduleDiff', () => {
  it.each([
    [
      'commits forward',
      'Submodule libs/lib 603eaf8..e6aeb97:\n  > three\n  > two\n',
      { path: 'libs/lib', from: '603eaf8', to: 'e6aeb97', added: ['three', 'two'], removed: [], dirty: false },
    ],
    [
      'a rewind with changed files, in a path with spaces',
      'Submodule my lib contains modified content\nSubmodule my lib 603eaf8..e6aeb97 (rewind):\n  < two\n',
      { path: 'my lib', from: '603eaf8', to: 'e6aeb97', added: [], removed: ['two'], dirty: true },
    ],
    [
      'diverged commits',
      'Submodule s 1111111...2222222:\n  > mine\n  < theirs\n',
      { path: 's', from: '1111111', to: '2222222', added: ['mine'], removed: ['theirs'], dirty: false },
    ],
    [
      'commits git cannot read',
      'Submodule s 1111111...2222222 (commits not present)\n',
      { path: 's', from: '1111111', to: '2222222', added: [], removed: [], dirty: false },
    ],
    [
      'only untracked files',
      'Submodule s contains untracked content\n',
      { path: 's', from: '', to: '', added: [], removed: [], dirty: true },
    ],
  ])('%s', (_, text, expected) => {
    expect(parseSubmoduleDiff(text)).toEqual(expected);
  });

  it.each([
    ['an ordinary patch', 'diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n'],
    ['a file whose first line says Submodule', 'Submodule notes\n+ more\n'],
    ['nothing', ''],
  ])('leaves %s alone', (_, text) => {
    expect(parseSubmoduleDiff(text)).toBeNull();
  });
});
