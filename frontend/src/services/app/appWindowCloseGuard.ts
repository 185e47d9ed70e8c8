// The main window's close request: the shell asks the page, which either lets the window go or vetoes.
import { listen } from "../../ipc/core";
import { isShellRuntime } from "../../ipc/runtime";
import { APP_WINDOW_CLOSE_REQUESTED_EVENT, destroyMainWindow } from "../../ipc/shellPluginApi";

export type AppWindowCloseGuardBridge = {
  // Work the decision must wait for (a save under way, a confirmation not yet saved), or null.
  settle?: () => Promise<void> | null;
  shouldBlockClose(): boolean;
  onBlocked(): void;
  isClosingAfterSave(): boolean;
  onAllowClose?: () => void;
};

let bridge: AppWindowCloseGuardBridge | null = null;
let registration: Promise<void> | null = null;

export function setAppWindowCloseGuardBridge(next: AppWindowCloseGuardBridge | null): void {
  bridge = next;
}

// True when the close may go ahead. A fault lets the window close unless it was already vetoed.
export function decideAppWindowClose(current: AppWindowCloseGuardBridge | null): boolean {
  if (!current) return true;
  let vetoed = false;
  try {
    if (current.isClosingAfterSave() || !current.shouldBlockClose()) {
      current.onAllowClose?.();
      return true;
    }
    vetoed = true;
    current.onBlocked();
    return false;
  } catch (error) {
    console.error("[appWindowCloseGuard] close handler failed", error);
    return !vetoed;
  }
}

// The shell closes the window at once unless the page listens; once it listens, the page closes it.
async function onCloseRequested(): Promise<void> {
  const waiting = bridge?.settle?.();
  if (waiting) await waiting;
  if (decideAppWindowClose(bridge)) await destroyMainWindow();
}

export function ensureAppWindowCloseGuardRegistered(): Promise<void> {
  if (!isShellRuntime()) return Promise.resolve();
  registration ??= listen<unknown>(APP_WINDOW_CLOSE_REQUESTED_EVENT, () => {
    onCloseRequested().catch((error: unknown) => console.error("[appWindowCloseGuard] close failed", error));
  })
    .then(() => undefined)
    .catch((error: unknown) => {
      registration = null;
      console.error("[appWindowCloseGuard] registration failed", error);
    });
  return registration;
}

export function resetAppWindowCloseGuardForTests(): void {
  bridge = null;
  registration = null;
}
