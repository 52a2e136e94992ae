// Reading a question's answers: text for text and select fields, a flag for check boxes.

import type { DialogAnswers, DialogQuestion } from '../types';

export function answerText(answers: DialogAnswers, key: string): string {
  const value = answers[key];
  return typeof value === 'string' ? value : '';
}

export function answerChecked(answers: DialogAnswers, key: string): boolean {
  return answers[key] === true;
}

/**
 * Asks until the answers pass `check` (which gives the reason they do not, or null) or the user
 * cancels: each time again with what was typed kept and the reason as the message. Null on cancel.
 */
export async function askValid(
  ask: (question: DialogQuestion) => Promise<DialogAnswers | null>,
  question: DialogQuestion,
  check: (answers: DialogAnswers) => Promise<string | null> | string | null,
): Promise<DialogAnswers | null> {
  let current = question;
  for (;;) {
    const answers = await ask(current);
    if (!answers) return null;
    const reason = await check(answers);
    if (reason === null) return answers;
    current = {
      ...question,
      message: question.message ? `${question.message}\n${reason}` : reason,
      fields: question.fields?.map((field) => (field.key in answers ? { ...field, value: answers[field.key] } : field)),
    };
  }
}
