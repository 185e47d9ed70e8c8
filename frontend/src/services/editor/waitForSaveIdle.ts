// Waits for the single save slot: polls the in-flight flag until it clears or the limit passes.
export async function waitForSaveIdle(isSaving: () => boolean, intervalMs = 50, limitMs = 15_000): Promise<boolean> {
  const start = Date.now();
  while (isSaving()) {
    if (Date.now() - start > limitMs) return false;
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
  return true;
}
