// The colour of a one-letter file status (`<span class="code {codeTone(letter)}">`).

export function codeTone(letter: string): 'pos' | 'neg' | 'ink' | '' {
  if (letter === 'A' || letter === '?') return 'pos';
  if (letter === 'D' || letter === 'U') return 'neg';
  if (letter === 'M' || letter === 'R') return 'ink';
  return '';
}
