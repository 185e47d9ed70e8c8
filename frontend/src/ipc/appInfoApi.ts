import { invoke } from "./core";

export type AppBuildInfo = {
  productName: string;
  version: string;
  identifier: string;
  platformOs: string;
  platformArch: string;
  shellProfile: string;
  asrShellManaged: boolean;
  bundledSidecarBuild: string | null;
  appDataRoot: string | null;
  dbPath: string | null;
};

export async function fetchAppBuildInfo(): Promise<AppBuildInfo> {
  return invoke<AppBuildInfo>("app_build_info");
}
