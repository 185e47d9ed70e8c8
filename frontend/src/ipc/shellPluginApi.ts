// The shell's own plugins that the front end calls directly: window, self-update, process.
import { invoke } from "./core";

// The plugin's answer to a check that found an update; `rid` names the pending download.
export type PendingAppUpdate = { rid: number | null; version: string; body: string | null };

export const APP_WINDOW_CLOSE_REQUESTED_EVENT = "kerno://close-requested";

export async function destroyMainWindow(): Promise<void> {
  return invoke<void>("plugin:window|destroy", { label: "main" });
}

// Resolves with null when the manifest offers nothing newer.
export async function checkUpdaterManifest(timeoutMs: number): Promise<PendingAppUpdate | null> {
  const raw = await invoke<unknown>("plugin:updater|check", { timeout: timeoutMs });
  if (typeof raw !== "object" || raw === null) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.version !== "string" || r.available === false) return null;
  return {
    rid: typeof r.rid === "number" ? r.rid : null,
    version: r.version,
    body: typeof r.body === "string" ? r.body : typeof r.notes === "string" ? r.notes : null,
  };
}

export async function downloadAndInstallUpdate(update: PendingAppUpdate): Promise<void> {
  return invoke<void>("plugin:updater|download_and_install", { rid: update.rid });
}

export async function restartApp(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}
