// Fixtures are git's own output, byte for byte (git 2.39, color.ui=false).
import { describe, expect, it } from 'vitest';
import { diffLineLimit, hunkPatchOf, limitDiff, parseDiff, readableText, type DiffLine } from './diff';

const lines = (...l: string[]) => l.map((x) => `${x}\n`).join('');

const twoHunks = lines(
  'diff --git a/two.txt b/two.txt',
  'index 8afd661..10240be 100644',
  '--- a/two.txt',
  '+++ b/two.txt',
  '@@ -1,5 +1,5 @@',
  ' l1',
  '-l2',
  '+L2',
  ' l3',
  ' l4',
  ' l5',
  '@@ -11,5 +11,5 @@ l10',
  ' l11',
  ' l12',
  ' l13',
  '-l14',
  '+L14',
  ' l15',
);

const row = (kind: DiffLine['kind'], oldNo: number | null, newNo: number | null, text: string): DiffLine => ({ kind, oldNo, newNo, text });

describe('parseDiff', () => {
  it('splits the header from the hunks, numbers both sides and keeps each hunk raw', () => {
    const diff = parseDiff(twoHunks);
    expect(diff.header).toBe(lines('diff --git a/two.txt b/two.txt', 'index 8afd661..10240be 100644', '--- a/two.txt', '+++ b/two.txt'));
    expect(diff.binary).toBe(false);
    expect(diff.hunks.map((h) => h.title)).toEqual(['', 'l10']);
    expect(diff.hunks[0].lines).toEqual([
      row('ctx', 1, 1, 'l1'),
      row('del', 2, null, 'l2'),
      row('add', null, 2, 'L2'),
      row('ctx', 3, 3, 'l3'),
      row('ctx', 4, 4, 'l4'),
      row('ctx', 5, 5, 'l5'),
    ]);
    expect(diff.hunks[1].lines.slice(3, 6)).toEqual([row('del', 14, null, 'l14'), row('add', null, 14, 'L14'), row('ctx', 15, 15, 'l15')]);
    expect(diff.hunks[1].raw).toBe(lines('@@ -11,5 +11,5 @@ l10', ' l11', ' l12', ' l13', '-l14', '+L14', ' l15'));
    // The patch of a hunk action is exactly what `git apply` takes for that hunk alone.
    expect(hunkPatchOf(diff, diff.hunks[1])).toBe(diff.header + diff.hunks[1].raw);
  });

  it.each([
    [
      'a rename without content change',
      lines('diff --git a/old.txt b/new.txt', 'similarity index 100%', 'rename from old.txt', 'rename to new.txt'),
      false,
    ],
    ['a mode change', lines('diff --git a/run.sh b/run.sh', 'old mode 100644', 'new mode 100755'), false],
    ['a binary file', lines('diff --git a/bin.dat b/bin.dat', 'index 8352675..1592e5c 100644', 'Binary files a/bin.dat and b/bin.dat differ'), true],
    ['a binary patch', lines('diff --git a/b b/b', 'GIT binary patch', 'literal 3'), true],
    ['an empty text', '', false],
    ['text that is not a diff', 'hello\nworld', false],
  ])('%s is a header without hunks', (_, text, binary) => {
    const diff = parseDiff(text);
    expect(diff.hunks).toEqual([]);
    expect(diff.binary).toBe(binary);
    expect(diff.header).toBe(text === '' ? '' : text.endsWith('\n') ? text : `${text}\n`);
  });

  it('turns the no-newline marker into a note without numbers whose text starts with the space', () => {
    const diff = parseDiff(
      lines(
        'diff --git a/nonl.txt b/nonl.txt',
        'index 1b32298..6e94b48 100644',
        '--- a/nonl.txt',
        '+++ b/nonl.txt',
        '@@ -1,2 +1,2 @@',
        ' x',
        '-y',
        '\\ No newline at end of file',
        '+z',
        '\\ No newline at end of file',
      ),
    );
    expect(diff.hunks[0].lines).toEqual([
      row('ctx', 1, 1, 'x'),
      row('del', 2, null, 'y'),
      row('note', null, null, ' No newline at end of file'),
      row('add', null, 2, 'z'),
      row('note', null, null, ' No newline at end of file'),
    ]);
  });

  it('numbers a new file from 1 with empty old numbers', () => {
    const diff = parseDiff(
      lines('diff --git a/fresh.txt b/fresh.txt', 'new file mode 100644', 'index 0000000..de98044', '--- /dev/null', '+++ b/fresh.txt', '@@ -0,0 +1,3 @@', '+a', '+b', '+c'),
    );
    expect(diff.hunks[0].lines.map((l) => [l.oldNo, l.newNo])).toEqual([
      [null, 1],
      [null, 2],
      [null, 3],
    ]);
  });

  it('shows CRLF lines without their CR but keeps it in the patch', () => {
    const text = lines('diff --git a/crlf.txt b/crlf.txt', 'index b5eff57..d5a6cc6 100644', '--- a/crlf.txt', '+++ b/crlf.txt', '@@ -1,3 +1,3 @@', ' a\r', '-b\r', '+B\r', ' c\r');
    const diff = parseDiff(text);
    expect(diff.hunks[0].lines.map((l) => l.text)).toEqual(['a', 'b', 'B', 'c']);
    expect(hunkPatchOf(diff, diff.hunks[0])).toBe(text);
  });

  it('reads a hunk line that does not match the pattern as context, and the title after the at-signs', () => {
    const diff = parseDiff(lines('--- a/x', '+++ b/x', '@@ -7 +7 @@ static int helper(void)', '-a', '+b', '@@ not a hunk', ' c'));
    expect(diff.hunks).toHaveLength(1);
    expect(diff.hunks[0].title).toBe('static int helper(void)');
    expect(diff.hunks[0].lines).toEqual([row('del', 7, null, 'a'), row('add', null, 7, 'b'), row('ctx', 8, 8, '@ not a hunk'), row('ctx', 9, 9, 'c')]);
  });
});

/** A diff with one hunk per size, each of that many added lines. */
function sized(...sizes: number[]) {
  let text = '--- a/big\n+++ b/big\n';
  let start = 1;
  for (const size of sizes) {
    text += `@@ -0,0 +${start},${size} @@\n`;
    for (let i = 0; i < size; i++) text += `+line ${start + i}\n`;
    start += size;
  }
  return parseDiff(text);
}

describe('limitDiff', () => {
  it.each([
    ['two hunks within the limit', [3000, 3000], [3000, 3000], false],
    ['exactly one line more than the limit', [6001], [6000], true],
    ['5000 and 2000: the second is cut to 1000, a third is left out', [5000, 2000, 10], [5000, 1000], true],
    ['a hunk after the budget was used up exactly', [6000, 1], [6000], true],
  ])('%s', (_, sizes, counts, cut) => {
    const shown = limitDiff(sized(...sizes));
    expect(shown.shown.map((s) => s.count)).toEqual(counts);
    expect(shown.cut).toBe(cut);
  });

  it('passes the whole hunk to an action even when the display cut it', () => {
    const diff = sized(6001);
    const { shown } = limitDiff(diff);
    expect(shown[0].count).toBe(diffLineLimit);
    const patch = hunkPatchOf(diff, shown[0].hunk);
    expect(patch.split('\n').filter((l) => l.startsWith('+line'))).toHaveLength(6001);
  });
});

describe('readableText', () => {
  it.each([
    ['plain text stays', 'caf\u00e9 ok', 'caf\u00e9 ok'],
    ['an escaped Latin-1 byte shows as its letter', 'caf\0E9', 'caf\u00e9'],
    ['bytes without a printable Latin-1 letter show as \\x', 'a\u000081b\u000000', 'a\\x81b\\x00'],
    ['Shift-JIS bytes stay visible one by one', '\u000083\u000082', '\\x83\\x82'],
  ])('%s', (_, text, shown) => expect(readableText(text)).toBe(shown));
});
