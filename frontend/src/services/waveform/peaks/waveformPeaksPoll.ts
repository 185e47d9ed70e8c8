// Polling the backend's peak status until every level exists, within a budget that grows with the
// media duration.
import type { WaveformPeaksStatus } from "../../../ipc/waveformPeaksApi";

export const PEAKS_POLL_INTERVAL_MS = 400;
export const PEAKS_SPAWN_GRACE_POLLS = 20;
export const PEAKS_SPAWN_GRACE_INTERVAL_MS = 250;

export const PEAKS_NOT_STARTED_MESSAGE = "波形 peaks 生成未启动或已失败";
export const PEAKS_TIMEOUT_MESSAGE = "等待波形 peaks 生成超时";
export const PEAKS_CANCELLED_MESSAGE = "波形 peaks 加载已取消";

export const isPeaksStatusAllReady = (s: WaveformPeaksStatus) => s.levels.length > 0 && s.levels.every((l) => l.exists);
export const isPeaksStatusIdleWithoutFiles = (s: WaveformPeaksStatus) => !s.generating && !s.levels.some((l) => l.exists);

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function resolvePeaksPollTimeoutMs(mediaDurationSec: number): number {
  if (!(mediaDurationSec > 0)) return 120_000;
  return Math.min(900_000, Math.max(120_000, mediaDurationSec * 350 + 60_000));
}

export function resolvePeaksPollDurationSec(mediaDurationSec: number, statusDurationSec: number | null | undefined): number {
  return Math.max(0, mediaDurationSec > 0 ? mediaDurationSec : 0, statusDurationSec != null && statusDurationSec > 0 ? statusDurationSec : 0);
}

export type PollOptions = {
  readStatus: () => Promise<WaveformPeaksStatus>;
  mediaDurationSec: number;
  isCancelled: () => boolean;
};

export async function pollWaveformPeaksUntilReady({ readStatus, mediaDurationSec, isCancelled }: PollOptions): Promise<WaveformPeaksStatus> {
  const started = Date.now();
  let budget = resolvePeaksPollTimeoutMs(mediaDurationSec);
  while (!isCancelled()) {
    const status = await readStatus();
    if (isPeaksStatusAllReady(status)) return status;
    if (isPeaksStatusIdleWithoutFiles(status)) throw new Error(PEAKS_NOT_STARTED_MESSAGE);
    budget = Math.max(budget, resolvePeaksPollTimeoutMs(resolvePeaksPollDurationSec(mediaDurationSec, status.durationSec)));
    if (Date.now() - started >= budget) throw new Error(PEAKS_TIMEOUT_MESSAGE);
    await sleep(PEAKS_POLL_INTERVAL_MS);
  }
  throw new Error(PEAKS_CANCELLED_MESSAGE);
}
