// How the conflict view writes a side's file size and time.

import { dateLocale } from '../../strings';

/** "1023 B" below a kibibyte, else kibibytes with at most one decimal in the UI's locale: "1.5 KB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  return `${new Intl.NumberFormat(dateLocale(), { maximumFractionDigits: 1 }).format(bytes / 1024)} KB`;
}

/** The locale's medium date with short time. */
export function formatSideTime(seconds: number): string {
  return new Intl.DateTimeFormat(dateLocale(), { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(seconds * 1000));
}
