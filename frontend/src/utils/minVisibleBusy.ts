// A "checking" state that fails at once (connection refused) should still be seen.
export const MIN_VISIBLE_BUSY_MS = 400;

export function waitMinVisibleBusy(startedAtMs: number, minimumMs = MIN_VISIBLE_BUSY_MS): Promise<void> {
  const remaining = minimumMs - (Date.now() - startedAtMs);
  return remaining > 0 ? new Promise((resolve) => setTimeout(resolve, remaining)) : Promise.resolve();
}
