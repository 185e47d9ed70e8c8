// In-app update: version rules, the manifest check, install and restart, error texts.
import {
  APP_UPDATE_CHECK_TIMEOUT_MS,
  APP_UPDATE_NOTES_LIMIT,
  APP_UPDATE_OTA_BASELINE_VERSION,
  APP_UPDATE_SERVER_HOST,
} from "../../config/appUpdate";
import { isShellRuntime } from "../../ipc/runtime";
import { checkUpdaterManifest, downloadAndInstallUpdate, restartApp, type PendingAppUpdate } from "../../ipc/shellPluginApi";

export type AppUpdateCheckResult =
  | { kind: "unsupported" }
  | { kind: "upToDate" }
  | { kind: "available"; update: PendingAppUpdate; version: string; notes?: string }
  | { kind: "error"; message: string };

function versionParts(text: string): [number, number, number] {
  let core = text.trim().replace(/^[vV]/, "");
  core = core.split("+")[0].split("-")[0];
  const parts = core.split(".").map((part) => {
    const digits = /^\d+/.exec(part);
    return digits ? Number.parseInt(digits[0], 10) : 0;
  });
  while (parts.length < 3) parts.push(0);
  return [parts[0], parts[1], parts[2]];
}

export function compareSemver(a: string, b: string): -1 | 0 | 1 {
  const pa = versionParts(a);
  const pb = versionParts(b);
  for (let i = 0; i < 3; i++) {
    if (pa[i] !== pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

export function isAppUpdateSupportedForVersion(version: string): boolean {
  return compareSemver(version, APP_UPDATE_OTA_BASELINE_VERSION) >= 0;
}

// Only a version below the baseline is asked to install the baseline; a newer one, whose
// platform cannot update in place, is pointed at the releases without any version.
export function appUpdateUnsupportedMessage(currentVersion?: string): string {
  if (currentVersion !== undefined && isAppUpdateSupportedForVersion(currentVersion)) {
    return "此平台暂不支持应用内更新。请从 GitHub Release 手动下载安装新版本。";
  }
  return `当前版本不支持应用内更新。请从 GitHub Release 手动安装 ${APP_UPDATE_OTA_BASELINE_VERSION} 或更高版本后再使用「检查更新」。`;
}

function errorText(error: unknown): string {
  if (typeof error === "object" && error !== null && "message" in error && typeof error.message === "string") {
    return error.message;
  }
  return String(error ?? "");
}

export function mapAppUpdateError(error: unknown): string {
  const text = errorText(error);
  const lower = text.toLowerCase();
  const has = (...needles: string[]) => needles.some((n) => lower.includes(n));
  if (has("signature", "sign")) return "更新包验签失败，已拒绝安装。请从官网或 GitHub Release 手动下载安装。";
  if (has("network", "fetch", "timeout", "connection")) {
    return `无法连接更新服务器（${APP_UPDATE_SERVER_HOST}），请检查网络后重试。`;
  }
  if (has("404", "not found")) return "未找到更新清单，请稍后再试或从 GitHub Release 手动下载。";
  return text.trim() || "检查更新失败，请稍后再试。";
}

// The updater plugin answers "unsupported" where this platform cannot install in place.
function isUpdaterUnavailable(error: unknown): boolean {
  return errorText(error).trim().toLowerCase() === "unsupported";
}

export async function checkForAppUpdate(currentVersion: string): Promise<AppUpdateCheckResult> {
  if (!isShellRuntime() || !isAppUpdateSupportedForVersion(currentVersion)) return { kind: "unsupported" };
  try {
    const update = await checkUpdaterManifest(APP_UPDATE_CHECK_TIMEOUT_MS);
    if (!update) return { kind: "upToDate" };
    const notes = update.body ? Array.from(update.body).slice(0, APP_UPDATE_NOTES_LIMIT).join("") : undefined;
    return { kind: "available", update, version: update.version, ...(notes ? { notes } : {}) };
  } catch (error) {
    if (isUpdaterUnavailable(error)) return { kind: "unsupported" };
    return { kind: "error", message: mapAppUpdateError(error) };
  }
}

export async function downloadAndInstallAppUpdate(update: PendingAppUpdate): Promise<void> {
  await downloadAndInstallUpdate(update);
  await restartApp();
}

export function shouldRunBackgroundAppUpdateCheck(dialogOpen: boolean, downloadBusy: boolean): boolean {
  return !dialogOpen && !downloadBusy;
}
