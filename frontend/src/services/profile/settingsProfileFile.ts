// The settings as a profile file: written where the user picks, or read back and applied.
import { exportSettingsProfile, importSettingsProfile } from "../../ipc/profileApi";
import { applySettingsProfileV1, buildSettingsProfileV1 } from "./profileContract";

/** The path written, or null when the user cancelled. */
export function exportSettingsProfileFile(): Promise<string | null> {
  return exportSettingsProfile(buildSettingsProfileV1());
}

/** Whether a profile was read and applied (false when the user cancelled). */
export async function importSettingsProfileFile(): Promise<boolean> {
  const profile = await importSettingsProfile();
  if (profile === null) return false;
  applySettingsProfileV1(profile);
  return true;
}
