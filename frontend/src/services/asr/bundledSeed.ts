// Start-up copy of the shipped model pack: the progress bar's weighting and its label.
import { createModuleStore } from "../shared/createModuleStore";

// Shown beside the workspace when the engine cannot be managed here: its state and what to do.
export type BundledSeedEngineNotice = { state: string; detail: string | null; remedy: string };

export type BundledSeedGateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "seeding"; percent: number; message: string }
  | { kind: "ready"; notice?: BundledSeedEngineNotice }
  | { kind: "error"; message: string };

export type BundledSeedProgressPayload = { phase: string; copiedBytes: number; totalBytes: number; percent: number };

export const BUNDLED_SEED_PROGRESS_EVENT = "bundled-asr-models-seed-progress";
export const BUNDLED_SEED_FAILED_FALLBACK = "内置语音模型准备失败，请重新安装应用。";

const PHASE_BANDS: Record<string, [number, number]> = { validate: [0, 5], copy: [5, 85], merge: [85, 100] };

export function computeBundledSeedWeightedPercent(phase: string, phasePercent: number, lastWeighted: number): number {
  const [start, end] = PHASE_BANDS[phase] ?? [0, 100];
  const width = Math.max(1, end - start);
  const within = Number.isFinite(phasePercent) ? phasePercent : 0;
  const weighted = start + Math.round((within * width) / 100);
  return Math.min(100, Math.max(lastWeighted, weighted));
}

export function bundledSeedProgressLabel(phase: string, percent: number): string {
  const base = `正在准备内置语音模型… ${percent}%`;
  return phase === "merge" ? `${base}（写入应用数据）` : base;
}

export const UNMANAGED_ENGINE_NOTICE = {
  state: "本机 ASR 未由应用管理（已设置 KERNO_SKIP_BUNDLED_ASR=1）：应用不会启动内置侧车。",
  remedy: "请手动启动 ASR 后在「设置 → 本机 ASR」点「刷新状态」，或去掉 KERNO_SKIP_BUNDLED_ASR 后重新打开应用。",
};
export const NO_SHIPPED_ENGINE_NOTICE = {
  state: "安装包中未找到内置侧车，本机 ASR 暂不可用。",
  remedy: "请重新安装完整的安装包，或手动启动 ASR 后在「设置 → 本机 ASR」点「刷新状态」。",
};

export function isBundledSeedGateBlocking(gate: BundledSeedGateState): boolean {
  return gate.kind === "checking" || gate.kind === "seeding" || gate.kind === "error";
}

// Set while the start-up copy runs; engine views hold back meanwhile.
export const bundledSeedActivity = createModuleStore<boolean>(() => false);

export const BUNDLED_COPY_BLOCK_REASON = "正在从安装包复制内置语音模型，完成后方可转写。";

export type BundledModelJobPresentation = {
  progress: number;
  label: string;
  wizardDetail: string;
  text: string;
  bannerDetail: string;
  bannerTitle: string;
  stageTitle: string;
  blockReason: string;
};

// Texts of a copy of the shipped pack run on behalf of a preparation.
export function buildBundledModelJobPresentation(progressValue: number, phaseLabel?: string | null): BundledModelJobPresentation {
  const progress = Math.round(Math.min(100, Math.max(0, Number.isFinite(progressValue) ? progressValue : 0)));
  const base = phaseLabel?.trim() || "正在准备内置语音模型";
  const withPercent = progress > 0 ? `${base}… ${progress}%` : `${base}…`;
  return {
    progress,
    label: progress > 0 ? `复制中… ${progress}%` : "准备中…",
    wizardDetail: withPercent,
    text: withPercent,
    bannerDetail: progress > 0 ? `${base}（${progress}%），完成后方可转写。无需联网。` : `${base}，完成后方可转写。无需联网。`,
    bannerTitle: "本机 ASR · 正在准备内置模型",
    stageTitle: base,
    blockReason: BUNDLED_COPY_BLOCK_REASON,
  };
}
