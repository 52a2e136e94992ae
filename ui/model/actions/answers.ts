// Reading a question's answers: text for text and select fields, a flag for check boxes.

import type { DialogAnswers } from '../types';

export function answerText(answers: DialogAnswers, key: string): string {
  const value = answers[key];
  return typeof value === 'string' ? value : '';
}

export function answerChecked(answers: DialogAnswers, key: string): boolean {
  return answers[key] === true;
}
