// Runs `run` once the page has nothing more urgent to do (at the latest after `timeoutMs`); where
// the page offers no idle callback, after a short delay. Answers the cancel.
const NO_IDLE_CALLBACK_DELAY_MS = 1000;

export function whenPageIdle(run: () => void, timeoutMs = 2000): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(run, { timeout: timeoutMs });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = setTimeout(run, NO_IDLE_CALLBACK_DELAY_MS);
  return () => clearTimeout(timer);
}
