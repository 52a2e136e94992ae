// Geometry of the commit graph drawn beside the rows: lane positions, the column's width, the edges
// of the rendered window and each commit's mark. Only the rows in the window are read from the
// layout, through its per-row accessors.

import type { GraphLayout } from '../../model/graph';
import { rowHeight } from './commit-window';

/** Distance between lane centres. */
export const laneSpacing = 16;
/** Lane 0's centre. */
export const laneOffset = 12;
/** The column never grows wider than this; lanes beyond it are clipped. */
export const maxGraphWidth = 280;
/** Vertical distance of a bend's control points from its ends (0.62 of a row). */
export const curveOffset = 19.84;

/** The x of lane k's centre. */
export function laneX(lane: number): number {
  return laneOffset + laneSpacing * lane;
}

/** Pixels of the graph column for a layout `width` lanes wide. */
export function graphColumnWidth(width: number): number {
  return Math.min(maxGraphWidth, laneSpacing * Math.max(1, width) + laneSpacing);
}

/** One line piece from a row's centre to the next row's centre, in window coordinates. */
export interface Edge {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  color: number;
  line: number;
}

// The widest stroke is 3 px: a piece whose both ends lie this far past the column cannot show.
const strokeReach = 2;

/**
 * The pieces to draw for rows [first, last): those of every rendered row and of the row just above
 * (so the lines entering the first row are drawn), except pieces wholly right of the column.
 */
export function windowEdges(layout: GraphLayout, first: number, last: number, columnWidth: number): Edge[] {
  const edges: Edge[] = [];
  const end = Math.min(last, layout.length);
  for (let i = Math.max(0, first - 1); i < end; i++) {
    const y0 = rowHeight * (i - first) + rowHeight / 2;
    for (const s of layout.segments(i)) {
      const x0 = laneX(s.from);
      const x1 = laneX(s.to);
      if (Math.min(x0, x1) - strokeReach > columnWidth) continue;
      edges.push({ x0, y0, x1, y1: y0 + rowHeight, color: s.color, line: s.line });
    }
  }
  return edges;
}

/** The path data of one edge: a straight piece, or a bend between two lanes. */
export function edgePath(e: Edge): string {
  if (e.x0 === e.x1) return `M${e.x0} ${e.y0}V${e.y1}`;
  return `M${e.x0} ${e.y0}C${e.x0} ${e.y0 + curveOffset} ${e.x1} ${e.y1 - curveOffset} ${e.x1} ${e.y1}`;
}

/** Edges drawn alike (one colour, hovered or not) share one path element. */
export interface EdgeGroup {
  key: string;
  color: number;
  /** On the hovered line: drawn thicker and on top. */
  hovered: boolean;
  /** Dimmed because another line is hovered. */
  dimmed: boolean;
  d: string;
}

/** Groups the edges by colour and by whether they belong to the hovered line (drawn last). */
export function edgeGroups(edges: readonly Edge[], hoveredLine: number | null): EdgeGroup[] {
  const parts = new Map<string, { color: number; hovered: boolean; d: string[] }>();
  for (const e of edges) {
    const hovered = hoveredLine !== null && e.line === hoveredLine;
    const key = `${hovered ? 'h' : 'n'}${e.color}`;
    let part = parts.get(key);
    if (!part) parts.set(key, (part = { color: e.color, hovered, d: [] }));
    part.d.push(edgePath(e));
  }
  return [...parts.entries()]
    .map(([key, p]) => ({ key, color: p.color, hovered: p.hovered, dimmed: hoveredLine !== null && !p.hovered, d: p.d.join('') }))
    .sort((a, b) => Number(a.hovered) - Number(b.hovered) || a.color - b.color);
}

export type MarkKind = 'head' | 'merge' | 'commit';

/** The checked-out commit gets the logo, a merge a ring, any other commit a disc. */
export function markKind(hash: string, parentCount: number, headHash: string | null | undefined): MarkKind {
  if (headHash && hash === headHash) return 'head';
  return parentCount > 1 ? 'merge' : 'commit';
}

/** A commit's mark: where, what and in which lane colour; `dimmed` when another line is hovered. */
export interface Mark {
  hash: string;
  x: number;
  y: number;
  kind: MarkKind;
  color: number;
  dimmed: boolean;
}

// The largest mark (the 16 px logo) reaches 8 px from its centre.
const markReach = 8;

/** The marks of rows [first, last), except those wholly right of the column. */
export function windowMarks(
  layout: GraphLayout,
  commits: readonly { hash: string; parents: readonly string[] }[],
  first: number,
  last: number,
  columnWidth: number,
  headHash: string | null | undefined,
  hoveredLine: number | null,
): Mark[] {
  const marks: Mark[] = [];
  const end = Math.min(last, layout.length, commits.length);
  for (let i = first; i < end; i++) {
    const x = laneX(layout.lane(i));
    if (x - markReach > columnWidth) continue;
    const commit = commits[i];
    const kind = markKind(commit.hash, commit.parents.length, headHash);
    marks.push({
      hash: commit.hash,
      x,
      y: rowHeight * (i - first) + rowHeight / 2,
      kind,
      color: layout.color(i),
      // The head mark always stays fully visible.
      dimmed: kind !== 'head' && hoveredLine !== null && layout.line(i) !== hoveredLine,
    });
  }
  return marks;
}
