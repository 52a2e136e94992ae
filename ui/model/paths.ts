// File and folder names as the host sends them. A name that is not valid UTF-8 arrives with each
// byte that cannot be decoded written as NUL and two hexadecimal digits ("caf\0E9.txt"); the host
// turns that form back into the same bytes. So the model keeps and sends names exactly as they
// came, and converts them only for display.

const escapedByte = /\0([0-9A-Fa-f]{2})/g;

/** The name as people read it: each byte that is not UTF-8 as \xHH ("caf\xE9.txt"). */
export function displayPath(path: string): string {
  return path.includes('\0') ? path.replace(escapedByte, (_, hex: string) => `\\x${hex.toUpperCase()}`) : path;
}
