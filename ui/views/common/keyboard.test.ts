// @vitest-environment happy-dom
// The listbox and pane attachments on real elements.
import { afterEach, describe, expect, it } from 'vitest';
import { listbox } from './listbox';
import { panes } from './panes';

afterEach(() => {
  document.body.innerHTML = '';
});

const key = (target: Element, name: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
};

describe('listbox', () => {
  function setup(count: number, start: number) {
    document.body.innerHTML = '<div role="listbox" tabindex="0"><input type="text"></div>';
    const list = document.querySelector<HTMLElement>('[role="listbox"]')!;
    let index = start;
    const moves: [number, boolean][] = [];
    const opened: number[] = [];
    const detach = listbox({
      count: () => count,
      index: () => index,
      move: (i, e) => {
        index = i;
        moves.push([i, e.shiftKey]);
      },
      activate: (i) => opened.push(i),
    })(list);
    return { list, moves, opened, detach, input: list.querySelector('input')! };
  }

  it('moves the selection, stops at the ends, opens with Enter and leaves other keys alone', () => {
    const { list, moves, opened } = setup(3, 1);
    expect(key(list, 'ArrowDown').defaultPrevented).toBe(true);
    key(list, 'ArrowDown');
    key(list, 'ArrowUp', { shiftKey: true });
    key(list, 'Home');
    key(list, 'Enter');
    expect(key(list, 'ArrowLeft').defaultPrevented).toBe(false);
    expect(key(list, 'a', { ctrlKey: true }).defaultPrevented).toBe(false);
    // At the end: the key is taken (the page does not scroll) but nothing moves.
    expect(moves).toEqual([
      [2, false],
      [1, true],
      [0, false],
    ]);
    expect(opened).toEqual([0]);
  });

  it('ignores keys typed into a field inside it, and stops listening when detached', () => {
    const { list, moves, input, detach } = setup(3, 0);
    key(input, 'ArrowDown');
    detach();
    key(list, 'ArrowDown');
    expect(moves).toEqual([]);
  });
});

describe('panes', () => {
  it('moves the focus to the next or previous pane\'s list with Right and Left', () => {
    document.body.innerHTML = `<div id="view">
      <div id="a"><div role="listbox" tabindex="0" id="la"></div></div>
      <div id="b"><div role="listbox" tabindex="0" id="lb"></div></div>
      <div id="c" tabindex="0"><input id="field"></div>
    </div>`;
    const $ = (id: string) => document.getElementById(id)!;
    panes(() => [$('a'), undefined, $('b'), $('c')])($('view'));
    $('la').focus();
    key($('la'), 'ArrowRight');
    expect(document.activeElement?.id).toBe('lb');
    key($('lb'), 'ArrowRight');
    expect(document.activeElement?.id).toBe('c');
    key($('c'), 'ArrowRight');
    expect(document.activeElement?.id).toBe('c');
    key($('field'), 'ArrowLeft');
    expect(document.activeElement?.id).toBe('c');
    key($('c'), 'ArrowLeft');
    expect(document.activeElement?.id).toBe('lb');
  });
});
