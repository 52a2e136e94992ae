// Answers the model's questions in tests the way the question dialog does: the answers start from
// the fields' values, the test changes what it wants (or cancels with null), and select answers
// that are not among their current options fall back to the first one.

import { initialAnswers, settleAnswers, type AppModel } from '../app.svelte';
import type { DialogAnswers, DialogQuestion } from '../types';

export type Responder = (question: DialogQuestion, answers: DialogAnswers) => DialogAnswers | null | void;

export interface Questions {
  /** Every question asked, in order. */
  readonly asked: DialogQuestion[];
  /** What the next questions get; by default each is confirmed with its initial answers. */
  respond: Responder;
  /** The answers given, in order (null for a cancel). */
  readonly answers: (DialogAnswers | null)[];
}

export function answerQuestions(app: AppModel, respond: Responder = () => {}): Questions {
  const questions: Questions = { asked: [], answers: [], respond };
  app.ask = async (question) => {
    questions.asked.push(question);
    const fields = question.fields ?? [];
    const answers = initialAnswers(fields);
    const given = questions.respond(question, answers);
    const result = given === null ? null : { ...(given ?? answers) };
    if (result) settleAnswers(fields, result);
    questions.answers.push(result);
    return result;
  };
  return questions;
}

/** Cancels every question. */
export const cancel: Responder = () => null;
