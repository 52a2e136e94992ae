// Back-pressure from the page to the window's host. A consumer that falls behind what arrives on
// its channel (a terminal widget parsing a flood of output) holds the host's next delivery until it
// has caught up; the host then keeps the rest, and a terminal's shell waits, as in any terminal.

const holds = new Set<Promise<void>>();

/** Holds the next delivery until `until` settles. */
export function holdDelivery(until: Promise<void>): void {
  const hold = until.then(
    () => {},
    () => {},
  );
  holds.add(hold);
  void hold.then(() => holds.delete(hold));
}

/** Nothing when no consumer is behind; otherwise a promise that settles once none is. */
export function deliveryHeld(): Promise<void> | undefined {
  if (holds.size === 0) return undefined;
  return (async () => {
    while (holds.size > 0) await Promise.all([...holds]);
  })();
}
