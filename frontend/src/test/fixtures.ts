import type { AppBuildInfo } from "../ipc/appInfoApi";

export function buildInfoFixture(overrides: Partial<AppBuildInfo> = {}): AppBuildInfo {
  return {
    productName: "Kerno",
    version: "1.0.0",
    identifier: "studio.halvenmoor.kerno",
    platformOs: "linux",
    platformArch: "x86_64",
    shellProfile: "release",
    asrShellManaged: true,
    bundledSidecarBuild: null,
    appDataRoot: "/home/k/.local/share/studio.halvenmoor.kerno",
    dbPath: "/home/k/.local/share/studio.halvenmoor.kerno/kerno.sqlite3",
    ...overrides,
  };
}
