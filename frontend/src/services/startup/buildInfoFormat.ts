import type { AppBuildInfo } from "../../ipc/appInfoApi";

const OS_LABELS: Record<string, string> = { macos: "macOS", windows: "Windows", linux: "Linux" };
const ARCH_LABELS: Record<string, string> = { aarch64: "Apple 芯片", x86_64: "64 位 x86", x86: "32 位 x86" };

export function formatPlatformLabel(os: string, arch: string): string {
  return `${OS_LABELS[os] ?? os}（${ARCH_LABELS[arch] ?? arch}）`;
}

// The same fields, in the same order, as build-info.txt in the diagnostics zip.
export function formatAppBuildInfoForClipboard(info: AppBuildInfo): string {
  return [
    `kerno-desktop ${info.version}`,
    `platform: ${info.platformOs} ${info.platformArch}`,
    `identifier: ${info.identifier}`,
    `shell_profile: ${info.shellProfile}`,
    `asr_shell_managed: ${info.asrShellManaged ? "true" : "false"}`,
    `bundled_sidecar_build: ${info.bundledSidecarBuild ?? "(none)"}`,
    `app_data_root: ${info.appDataRoot ?? "(unknown)"}`,
    `db_path: ${info.dbPath ?? "(unknown)"}`,
  ]
    .map((line) => `${line}\n`)
    .join("");
}
