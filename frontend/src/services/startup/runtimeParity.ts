// The start-up probe lines of the desktop log.
import { fetchAppBuildInfo } from "../../ipc/appInfoApi";
import { shellCommandErrorMessage } from "../../ipc/commandError";
import { readShellStyleCspNonce, STYLE_NONCE_ELEMENT_ID, STYLE_NONCE_PLACEHOLDER_TOKEN } from "../../utils/shellStyleCspNonce";
import { logRuntimeParity } from "../log/desktopLog";

const present = (value: string | null | undefined) => ((value ?? "").trim() !== "" ? "present" : "missing");

export function cspNonceProbe(doc: Document = document): "no-probe" | "placeholder" | "runtime" {
  const probe = doc.getElementById(STYLE_NONCE_ELEMENT_ID);
  const nonce = probe ? ((probe as HTMLElement).nonce || probe.getAttribute("nonce") || "").trim() : "";
  if (nonce === "") return "no-probe";
  return nonce === STYLE_NONCE_PLACEHOLDER_TOKEN ? "placeholder" : "runtime";
}

export function frontendBundleSrc(doc: Document = document): string {
  for (const script of doc.querySelectorAll<HTMLScriptElement>("script[type='module'][src]")) {
    const src = script.getAttribute("src") ?? "";
    if (src.includes("assets/index-")) return src;
  }
  return "(dev-inline)";
}

// The csp line and the line naming the script bundle; fire and forget.
export function logReleaseFrontendProbe(): void {
  void logRuntimeParity("csp", `style_nonce=${present(readShellStyleCspNonce())} probe=${cspNonceProbe()}`);
  void logRuntimeParity("startup", `bundle=${frontendBundleSrc()}`);
}

export async function logRuntimeParityBootstrap(): Promise<void> {
  let info;
  try {
    info = await fetchAppBuildInfo();
  } catch (error) {
    await logRuntimeParity("startup", `bootstrap_failed=${shellCommandErrorMessage(error).slice(0, 120)}`, "WARN");
    return;
  }
  const platform = `${info.platformOs}-${info.platformArch}`;
  const asrShellManaged = info.asrShellManaged === true;
  await logRuntimeParity("startup", `profile=${info.shellProfile} platform=${platform}`);
  // The window smoke test waits for this round-trip line.
  await logRuntimeParity("ui", `build_info version=${info.version} platform=${platform}`);
  await logRuntimeParity(
    "bundle",
    `asr_shell_managed=${asrShellManaged} bundled_sidecar_build=${present(info.bundledSidecarBuild)}`,
    asrShellManaged && present(info.bundledSidecarBuild) === "missing" ? "WARN" : "INFO",
  );
  const root = present(info.appDataRoot);
  const db = present(info.dbPath);
  await logRuntimeParity(
    "project",
    `app_data_root=${root} db_path=${db}`,
    root === "missing" || db === "missing" ? "WARN" : "INFO",
  );
  await logRuntimeParity("asr", `shell_managed=${asrShellManaged}`);
}
