// The outcome of the last automatic update check that failed: kept quiet at the time, shown on
// the About page and written to the desktop log.
import { useSyncExternalStore } from "react";
import { logDesktop } from "../log/desktopLog";

export type AutoUpdateCheckFailure = { atMs: number; message: string };

let lastFailure: AutoUpdateCheckFailure | null = null;
const listeners = new Set<() => void>();

export function recordAutoUpdateCheckFailure(message: string, atMs = Date.now()): void {
  lastFailure = { atMs, message };
  for (const listener of listeners) listener();
  void logDesktop("WARN", `app_update_auto_check_failed: ${message}`);
}

export function clearAutoUpdateCheckFailure(): void {
  lastFailure = null;
  for (const listener of listeners) listener();
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

export const useAutoUpdateCheckFailure = (): AutoUpdateCheckFailure | null => useSyncExternalStore(subscribe, () => lastFailure);
