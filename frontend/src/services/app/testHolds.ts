// Browser tests hold an operation open at a fixed point (only when the harness set
// window.__KERNO_TEST_HOOKS__): whatever function they put in the operation's slot is awaited.
declare global {
  interface Window {
    // Between a save's command and its re-read.
    __KERNO_TEST_HOLD_SAVE__?: () => Promise<void>;
    // Before a refresh of the open project asks for it.
    __KERNO_TEST_HOLD_REFRESH__?: () => Promise<void>;
    // Between the local engine's health answer and its showing.
    __KERNO_TEST_HOLD_ASR_HEALTH__?: () => Promise<void>;
  }
}

export type TestHoldSlot = "__KERNO_TEST_HOLD_SAVE__" | "__KERNO_TEST_HOLD_REFRESH__" | "__KERNO_TEST_HOLD_ASR_HEALTH__";

export async function holdForTest(slot: TestHoldSlot): Promise<void> {
  if (typeof window === "undefined" || window.__KERNO_TEST_HOOKS__ !== true) return;
  const hold = window[slot];
  if (typeof hold === "function") await hold();
}
