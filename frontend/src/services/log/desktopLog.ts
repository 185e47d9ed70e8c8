import { uiDesktopLog, type DesktopLogLevel } from "../../ipc/desktopLogApi";
import { isShellRuntime } from "../../ipc/runtime";

export type { DesktopLogLevel };

// One line in the desktop log; skipped outside the shell, never fails.
export async function logDesktop(level: DesktopLogLevel, message: string): Promise<void> {
  if (!isShellRuntime()) return;
  try {
    await uiDesktopLog(level, message);
  } catch {
    // The log is best effort.
  }
}

// One "parity {domain}: {message}" line.
export function logRuntimeParity(domain: string, message: string, level: DesktopLogLevel = "INFO"): Promise<void> {
  return logDesktop(level, `parity ${domain}: ${message}`);
}
