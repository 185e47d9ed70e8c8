import { isShellRuntime } from "../../config/env";
import { uiDesktopLog, type DesktopLogLevel } from "../../ipc/desktopLogApi";

export type { DesktopLogLevel };

// One "parity {domain}: {message}" line in the desktop log; skipped outside the shell, never fails.
export async function logRuntimeParity(domain: string, message: string, level: DesktopLogLevel = "INFO"): Promise<void> {
  if (!isShellRuntime()) return;
  try {
    await uiDesktopLog(level, `parity ${domain}: ${message}`);
  } catch {
    // The log is best effort.
  }
}
