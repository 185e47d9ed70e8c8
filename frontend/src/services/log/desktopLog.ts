import { isShellRuntime } from "../../config/env";
import { invoke } from "../../ipc/core";

export type DesktopLogLevel = "INFO" | "WARN" | "ERROR";

// One "parity {domain}: {message}" line in the desktop log; skipped outside the shell, never fails.
export async function logRuntimeParity(domain: string, message: string, level: DesktopLogLevel = "INFO"): Promise<void> {
  if (!isShellRuntime()) return;
  try {
    await invoke<void>("ui_desktop_log", { level, message: `parity ${domain}: ${message}` });
  } catch {
    // The log is best effort.
  }
}
