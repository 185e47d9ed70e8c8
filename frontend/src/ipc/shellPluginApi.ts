// The shell's own plugins that the front end calls directly: window, self-update, process.
import { invoke } from "./core";
import { isRecord, pickNumber, pickString } from "./wire";

// The plugin's answer to a check that found an update; `rid` names the pending download.
export type PendingAppUpdate = { rid: number | null; version: string; body: string | null };

export const APP_WINDOW_CLOSE_REQUESTED_EVENT = "kerno://close-requested";

export async function destroyMainWindow(): Promise<void> {
  return invoke<void>("plugin:window|destroy", { label: "main" });
}

// Resolves with null when the manifest offers nothing newer.
export async function checkUpdaterManifest(timeoutMs: number): Promise<PendingAppUpdate | null> {
  const raw = await invoke<unknown>("plugin:updater|check", { timeout: timeoutMs });
  if (!isRecord(raw) || raw.available === false) return null;
  const version = pickString(raw, "version");
  if (version === undefined) return null;
  return { rid: pickNumber(raw, "rid") ?? null, version, body: pickString(raw, "body", "notes") ?? null };
}

export async function downloadAndInstallUpdate(update: PendingAppUpdate): Promise<void> {
  return invoke<void>("plugin:updater|download_and_install", { rid: update.rid });
}

export async function restartApp(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}
