import { fetchAppBuildInfo, type AppBuildInfo } from "../../ipc/appInfoApi";
import { logRuntimeParity } from "../log/desktopLog";

export type BuildInfoResult = { ok: true; info: AppBuildInfo } | { ok: false; message: string };

export function describeRejection(error: unknown): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "message" in error && typeof error.message === "string") {
    return error.message;
  }
  return String(error);
}

// Asks the shell for the build information and records the round trip in the desktop log.
export async function loadBuildInfo(): Promise<BuildInfoResult> {
  try {
    const info = await fetchAppBuildInfo();
    await logRuntimeParity("ui", `build_info version=${info.version} platform=${info.platformOs}-${info.platformArch}`);
    return { ok: true, info };
  } catch (error) {
    const message = describeRejection(error);
    await logRuntimeParity("ui", `build_info failed: ${message.slice(0, 120)}`, "WARN");
    return { ok: false, message };
  }
}
