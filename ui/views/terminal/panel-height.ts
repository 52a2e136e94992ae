// How far the terminal panel's handle may go: 120 px up to 70 % of the window, in whole pixels.

export const terminalHeightBounds = {
  min: 120,
  max: (windowHeight: number): number => Math.max(120, Math.round(windowHeight * 0.7)),
};
