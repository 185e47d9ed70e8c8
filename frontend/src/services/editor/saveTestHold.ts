// Browser tests hold a save open between its command and its re-read (only when the harness set
// window.__KERNO_TEST_HOOKS__): whatever function they put in window.__KERNO_TEST_HOLD_SAVE__ is awaited.
declare global {
  interface Window {
    __KERNO_TEST_HOLD_SAVE__?: () => Promise<void>;
  }
}

export async function holdSaveForTest(): Promise<void> {
  if (typeof window === "undefined" || window.__KERNO_TEST_HOOKS__ !== true) return;
  const hold = window.__KERNO_TEST_HOLD_SAVE__;
  if (typeof hold === "function") await hold();
}
