// Start-up copy of the shipped model pack: the progress bar's weighting and its label.
import { createModuleStore } from "../shared/createModuleStore";

export type BundledSeedGateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "seeding"; percent: number; message: string }
  | { kind: "ready" }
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

export function isBundledSeedGateBlocking(gate: BundledSeedGateState): boolean {
  return gate.kind === "checking" || gate.kind === "seeding" || gate.kind === "error";
}

// Set while the start-up copy runs; engine views hold back meanwhile.
export const bundledSeedActivity = createModuleStore<boolean>(() => false);
