// The shipped pack copied on behalf of a preparation: the same seeding as at start-up, its
// progress handed to the caller's presentation, then a wait until the engine reports the
// selected model ready.
import { isDefaultBundledAsrTarget } from "../../config/env";
import { listen, type UnlistenFn } from "../../ipc/core";
import { retryBundledAsrSidecar, seedBundledAsrModelsIfNeeded } from "../../ipc/projectAsrMaintenanceApi";
import { isShellRuntime } from "../../ipc/runtime";
import { sleep } from "../../utils/sleep";
import { fetchAsrHealthCaps, type AsrHealthCapabilities } from "./asrHealth";
import { withModelName } from "./engineNaming";
import {
  BUNDLED_SEED_PROGRESS_EVENT,
  bundledSeedProgressLabel,
  computeBundledSeedWeightedPercent,
  type BundledSeedProgressPayload,
} from "./bundledSeed";
import { computeLocalAsrTranscribeReady, readStoredLocalAsrHubModelId, resolveLocalAsrHubModelId, migrateDeprecatedHubModelId } from "./localAsrModelCatalog";

export type BundledSeedPrepareOutcome = { ok: true; message: string } | { ok: false; message: string; noPack: boolean };

// Begin, progress and end of the copy as the preparation controller shows it.
export type CopyPresentationHandle = { begin(): void; setProgress(percent: number): void; end(): void };

export const SEED_READY_READS = 120;
export const SEED_READY_INTERVAL_MS = 1_500;
export const NO_PACK_MESSAGE = "未找到内置语音模型。请下载官网「离线安装包」zip 并完整解压后再安装；或联网后使用环境页一键准备。";

// The engine's health once it reports the selected model ready, else null.
async function waitForSelectedModel(reads: number, intervalMs: number): Promise<AsrHealthCapabilities | null> {
  const hub = resolveLocalAsrHubModelId(readStoredLocalAsrHubModelId());
  for (let i = 0; i < reads; i++) {
    const caps = await fetchAsrHealthCaps();
    if (caps) {
      const readiness = computeLocalAsrTranscribeReady("ok", caps, hub, null);
      if (readiness.ready && readiness.sidecarMatchesSelection) return caps;
      if (migrateDeprecatedHubModelId(caps.funasr_model_id ?? "") === hub && caps.funasr_required_models_cached) return caps;
    }
    if (i < reads - 1) await sleep(intervalMs);
  }
  return null;
}

export async function ensureBundledAsrModelsSeededForPrepare(
  onProgress: (percent: number, label: string) => void,
  handle: CopyPresentationHandle | null,
  wait: { reads: number; intervalMs: number } = { reads: SEED_READY_READS, intervalMs: SEED_READY_INTERVAL_MS },
): Promise<BundledSeedPrepareOutcome> {
  if (!isShellRuntime()) return { ok: false, message: "需在桌面应用中运行才能从安装包复制模型。", noPack: false };
  if (!isDefaultBundledAsrTarget()) return { ok: false, message: "当前未使用内置侧车，无法从安装包复制模型。", noPack: false };
  let last = 0;
  let unlisten: UnlistenFn | undefined;
  let begun = false;
  try {
    unlisten = await listen<BundledSeedProgressPayload>(BUNDLED_SEED_PROGRESS_EVENT, ({ payload }) => {
      last = computeBundledSeedWeightedPercent(payload.phase, payload.percent, last);
      handle?.setProgress(last);
      onProgress(last, bundledSeedProgressLabel(payload.phase, last));
    });
    handle?.begin();
    begun = true;
    const result = await seedBundledAsrModelsIfNeeded();
    if (result?.status === "skipped_no_bundle") return { ok: false, message: NO_PACK_MESSAGE, noPack: true };
    if (result?.status === "seeded") await retryBundledAsrSidecar();
    const ready = await waitForSelectedModel(wait.reads, wait.intervalMs);
    if (ready) return { ok: true, message: withModelName(ready.model_label, "内置", "已从安装包复制完成，可直接转写。") };
    return { ok: false, message: "内置模型复制已完成或已跳过，但侧车尚未报告模型就绪。请重启应用或点「重试内置侧车」。", noPack: false };
  } finally {
    await unlisten?.().catch(() => undefined);
    if (begun) handle?.end();
  }
}
