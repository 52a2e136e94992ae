// A new repository's starting files: a README named after the folder and a .gitignore from a short
// built-in list. The host runs `git init` and writes them; nothing is committed.

import type { DialogAnswers, DialogQuestion } from './types';
import { translate } from '../strings';
import { answerChecked, answerText } from './actions/answers';

/** .gitignore contents by the name the question lists them under. */
export const gitignoreTemplates: Readonly<Record<string, string>> = {
  Node: 'node_modules/\ndist/\n.env\nnpm-debug.log*\n',
  Python: '__pycache__/\n*.py[cod]\n.venv/\nvenv/\n.env\ndist/\nbuild/\n*.egg-info/\n',
  'C and C++': 'build/\n*.o\n*.obj\n*.a\n*.so\n*.dll\n*.exe\n',
  Rust: 'target/\n',
  Go: '/bin/\n*.exe\n*.test\n*.out\n',
  Java: '*.class\n*.jar\ntarget/\nbuild/\n.gradle/\n',
};

/** The last part of a folder path (either separator), for the README's title. */
export function folderName(path: string): string {
  const parts = path.split(/[\\/]+/).filter(Boolean);
  return parts.at(-1) ?? path;
}

export const readmeText = (path: string): string => `# ${folderName(path)}\n`;

export function createRepoQuestion(path: string, message?: string): DialogQuestion {
  const none = translate('create.noIgnore');
  return {
    title: translate('create.title'),
    message: message ?? translate('create.in', { path }),
    fields: [
      { key: 'readme', label: translate('create.readme'), type: 'checkbox', value: true },
      { key: 'gitignore', label: translate('create.gitignore'), type: 'select', options: [none, ...Object.keys(gitignoreTemplates)], value: none },
    ],
    confirm: translate('common.create'),
  };
}

/** The bytes of each starting file the answers ask for; null for a file left out. */
export function startingFiles(path: string, answers: DialogAnswers): { readme: string | null; gitignore: string | null } {
  return {
    readme: answerChecked(answers, 'readme') ? readmeText(path) : null,
    gitignore: gitignoreTemplates[answerText(answers, 'gitignore')] ?? null,
  };
}
