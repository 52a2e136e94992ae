import { afterEach, describe, expect, it, vi } from 'vitest';
import { filterCommands, fuzzyScore, listCommands, menuCommands, registerCommands, type Command } from './commands';
import { language, setLanguage, translate } from '../strings';

afterEach(() => setLanguage('en'));

const cmd = (id: string, labels: string[], group = 'G'): Command => ({ id, label: labels[0], labels, group, run: () => {} });

describe('fuzzyScore', () => {
  it.each([
    ['', 'Fetch', true],
    ['ftch', 'Fetch', true],
    ['FETCH', 'fetch', true],
    ['nb', 'New branch', true],
    ['new  br', 'New branch', true],
    ['hcfet', 'Fetch', false],
    ['fetchx', 'Fetch', false],
    ['ветк', 'Новая ветка', true],
  ])('%j in %j matches: %s', (query, text, matches) => {
    expect(fuzzyScore(query, text) !== null).toBe(matches);
  });

  it('ranks a prefix above word starts above scattered letters', () => {
    const prefix = fuzzyScore('pu', 'Push')!;
    const word = fuzzyScore('pu', 'Do push')!;
    const scattered = fuzzyScore('pu', 'Shape up')!;
    expect(prefix).toBeGreaterThan(word);
    expect(word).toBeGreaterThan(scattered);
  });
});

describe('filterCommands', () => {
  const commands = [cmd('a', ['Settings', 'Настройки']), cmd('b', ['Push', 'Push']), cmd('c', ['Pull', 'Pull']), cmd('d', ['New branch', 'Новая ветка'])];

  it.each([
    ['', ['a', 'b', 'c', 'd']],
    ['pu', ['b', 'c']],
    ['pul', ['c']],
    // Either language's label finds the command, whatever the UI shows.
    ['настр', ['a']],
    ['ветка', ['d']],
    ['nbr', ['d']],
    ['zzz', []],
  ])('%j', (query, ids) => {
    expect(filterCommands(commands, query).map((c) => c.id)).toEqual(ids);
  });

  it('matches the group with the label', () => {
    const found = filterCommands([cmd('x', ['Check out'], 'Commit 1a2b3c4'), cmd('y', ['Check out'], 'Branch main')], 'commit check');
    expect(found.map((c) => c.id)).toEqual(['x']);
  });
});

describe('registry', () => {
  it('lists the commands of every source until it is taken away, the first of an id winning', () => {
    const first = registerCommands(() => [cmd('refresh', ['Refresh']), cmd('one', ['One'])]);
    const second = registerCommands(() => [cmd('refresh', ['Other refresh']), cmd('two', ['Two'])]);
    const broken = registerCommands(() => {
      throw new Error('gone');
    });
    try {
      expect(listCommands().map((c) => c.label)).toEqual(['Refresh', 'One', 'Two']);
      first();
      expect(listCommands().map((c) => c.label)).toEqual(['Other refresh', 'Two']);
    } finally {
      first();
      second();
      broken();
    }
    expect(listCommands()).toEqual([]);
  });
});

describe('menuCommands', () => {
  it('pairs each item with its label in the other language, keeps the disabled reason and runs the action', () => {
    const action = vi.fn();
    const build = () => [
      { label: translate('common.copyName'), action },
      { label: translate('common.delete'), danger: true, disabled: true, action },
      { label: translate('branch.rename'), disabled: true, title: 'Because', action },
    ];
    setLanguage('ru');
    const commands = menuCommands('branch', 'Ветка main', build, 'Недоступно');
    expect(language()).toBe('ru');
    expect(commands.map((c) => c.labels)).toEqual([
      ['Копировать имя', 'Copy name'],
      ['Удалить', 'Delete'],
      ['Переименовать', 'Rename'],
    ]);
    expect(commands.map((c) => c.disabled)).toEqual([undefined, 'Недоступно', 'Because']);
    expect(commands[1].danger).toBe(true);
    void commands[0].run();
    expect(action).toHaveBeenCalledTimes(1);
  });
});
