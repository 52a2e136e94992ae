import { describe, expect, it } from 'vitest';
import { layoutGraph, type GraphCommit } from '../../model/graph';
import { edgeGroups, edgePath, graphColumnWidth, markKind, windowEdges, windowMarks, type Edge } from './graph-drawing';

const c = (hash: string, ...parents: string[]): GraphCommit => ({ hash, parents });
// M merges C and B, both children of the root A: lanes 0, 0, 1, 0.
const diamond = [c('M', 'C', 'B'), c('C', 'A'), c('B', 'A'), c('A')];

describe('graphColumnWidth', () => {
  it.each([
    [1, 32],
    [16, 272],
    [17, 280],
    [40, 280],
  ])('%i lanes → %i px', (lanes, px) => {
    expect(graphColumnWidth(lanes)).toBe(px);
  });
});

describe('windowEdges', () => {
  const layout = layoutGraph(diamond);
  const edge = (x0: number, y0: number, x1: number, color: number, line: number): Edge => ({ x0, y0, x1, y1: y0 + 32, color, line });

  it('draws the whole list from the top', () => {
    expect(windowEdges(layout, 0, 4, 280)).toEqual([
      edge(12, 16, 12, 0, 0),
      edge(12, 16, 28, 1, 1),
      edge(28, 48, 28, 1, 1),
      edge(12, 48, 12, 0, 0),
      edge(12, 80, 12, 0, 0),
      edge(28, 80, 12, 0, 0),
    ]);
  });

  it('includes the pieces of the row above the window, entering the first rendered row', () => {
    // Rows B and A rendered; C (row 1) is not, but its pieces reach B's centre from above.
    expect(windowEdges(layout, 2, 4, 280)).toEqual([
      edge(28, -16, 28, 1, 1),
      edge(12, -16, 12, 0, 0),
      edge(12, 16, 12, 0, 0),
      edge(28, 16, 12, 0, 0),
    ]);
  });

  it('leaves out pieces wholly beyond the 280 px column (lanes from the 18th on)', () => {
    // An octopus merge of 20 roots: its own bends all start on lane 0 and show; on the next row
    // the lines pass through lanes 1 to 19, and only those up to lane 16 (x = 268) are drawn.
    const parents = Array.from({ length: 20 }, (_, i) => `P${i}`);
    const octopus = layoutGraph([c('O', ...parents), ...parents.map((p) => c(p))]);
    const width = graphColumnWidth(octopus.width);
    expect(width).toBe(280);
    expect(windowEdges(octopus, 0, 1, width)).toHaveLength(20);
    const passing = windowEdges(octopus, 1, 2, width).filter((e) => e.y0 === 16);
    expect(passing.map((e) => e.x0)).toEqual(Array.from({ length: 16 }, (_, i) => 12 + 16 * (i + 1)));
  });
});

describe('edgePath', () => {
  it.each([
    ['straight', { x0: 12, y0: 16, x1: 12, y1: 48, color: 0, line: 0 }, 'M12 16V48'],
    ['bend', { x0: 12, y0: 16, x1: 28, y1: 48, color: 0, line: 0 }, 'M12 16C12 35.84 28 28.16 28 48'],
  ])('%s', (_, e, d) => {
    expect(edgePath(e)).toBe(d);
  });
});

describe('edgeGroups', () => {
  const edges: Edge[] = [
    { x0: 12, y0: 16, x1: 12, y1: 48, color: 0, line: 0 },
    { x0: 28, y0: 16, x1: 28, y1: 48, color: 1, line: 1 },
    { x0: 44, y0: 16, x1: 44, y1: 48, color: 1, line: 9 },
  ];

  it('draws one path per colour while nothing is hovered', () => {
    expect(edgeGroups(edges, null).map((g) => [g.color, g.hovered, g.dimmed, g.d])).toEqual([
      [0, false, false, 'M12 16V48'],
      [1, false, false, 'M28 16V48M44 16V48'],
    ]);
  });

  it('puts the hovered line in its own path on top and dims the rest', () => {
    expect(edgeGroups(edges, 9).map((g) => [g.color, g.hovered, g.dimmed, g.d])).toEqual([
      [0, false, true, 'M12 16V48'],
      [1, false, true, 'M28 16V48'],
      [1, true, false, 'M44 16V48'],
    ]);
  });
});

describe('marks', () => {
  it.each([
    ['the checked-out commit, even a merge', 'M', 2, 'M', 'head'],
    ['a merge', 'M', 2, 'X', 'merge'],
    ['an octopus merge', 'M', 3, null, 'merge'],
    ['a plain commit', 'C', 1, 'X', 'commit'],
    ['a root commit', 'A', 0, undefined, 'commit'],
  ])('%s', (_, hash, parents, head, kind) => {
    expect(markKind(hash, parents, head)).toBe(kind);
  });

  it('places a mark per rendered row and dims all but the hovered line, never the head', () => {
    const layout = layoutGraph(diamond);
    const marks = windowMarks(layout, diamond, 1, 4, 280, 'A', 1);
    expect(marks.map((m) => [m.hash, m.x, m.y, m.kind, m.color, m.dimmed])).toEqual([
      ['C', 12, 16, 'commit', 0, true],
      ['B', 28, 48, 'commit', 1, false],
      ['A', 12, 80, 'head', 0, false],
    ]);
    expect(windowMarks(layout, diamond, 0, 1, 280, null, null)[0]).toMatchObject({ kind: 'merge', dimmed: false });
  });
});
