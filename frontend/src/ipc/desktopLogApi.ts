import { invoke } from "./core";

export type DesktopLogLevel = "INFO" | "WARN" | "ERROR";

export async function uiDesktopLog(level: DesktopLogLevel, message: string): Promise<void> {
  return invoke<void>("ui_desktop_log", { level, message });
}
