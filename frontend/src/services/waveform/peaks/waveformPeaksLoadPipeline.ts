// From a file's peak status to its PeakCache: ensure the peaks match the media, build a cache from
// the coarse levels as soon as they exist, and poll while the finer ones are generated.
import { ensureWaveformPeaks, waveformPeaksStatus, type WaveformPeaksStatus } from "../../../ipc/waveformPeaksApi";
import { shouldForcePeaksRegenerate } from "./peakMediaDuration";
import { PeakCache, type PeakLevelEntry } from "./PeakCache";
import {
  PEAKS_NOT_STARTED_MESSAGE,
  PEAKS_SPAWN_GRACE_INTERVAL_MS,
  PEAKS_SPAWN_GRACE_POLLS,
  isPeaksStatusAllReady,
  isPeaksStatusIdleWithoutFiles,
  pollWaveformPeaksUntilReady,
  sleep,
} from "./waveformPeaksPoll";

export async function ensurePeaksAlignedWithMedia(projectId: string, fileId: string, mediaDurationSec?: number): Promise<WaveformPeaksStatus> {
  const status = await ensureWaveformPeaks(projectId, fileId, { force: false, mediaDurationSec });
  if (mediaDurationSec !== undefined && mediaDurationSec > 0 && shouldForcePeaksRegenerate(status.durationSec ?? 0, mediaDurationSec)) {
    return ensureWaveformPeaks(projectId, fileId, { force: true, mediaDurationSec });
  }
  return status;
}

export function existingPeakLevels(status: WaveformPeaksStatus): PeakLevelEntry[] {
  return status.levels.filter((l) => l.exists).map(({ level, pixelsPerSecond, path }) => ({ level, pixelsPerSecond, path }));
}

export async function loadPeakCacheFromStatus(status: WaveformPeaksStatus, onBootstrap?: (cache: PeakCache) => void): Promise<PeakCache | null> {
  const ready = existingPeakLevels(status);
  if (ready.length === 0) return null;
  let bootstrap = ready.filter((l) => l.level === 0 || l.level === 1);
  if (bootstrap.length === 0) bootstrap = [ready.reduce((a, b) => (b.level < a.level ? b : a))];
  const cache = await PeakCache.fromLevelUrls(bootstrap);
  if (!cache) return null;
  cache.registerLevels(ready);
  onBootstrap?.(cache);
  return cache;
}

export type WaitForPeaksOptions = {
  projectId: string;
  fileId: string;
  initial: WaveformPeaksStatus;
  mediaDurationSec: number;
  isCancelled: () => boolean;
  onStatus?: (status: WaveformPeaksStatus) => void;
  onBootstrap?: (cache: PeakCache) => void;
};

export async function waitForPeaksWithPolling(o: WaitForPeaksOptions): Promise<{ status: WaveformPeaksStatus; cache: PeakCache | null }> {
  let status = o.initial;
  o.onStatus?.(status);
  let cache = await loadPeakCacheFromStatus(status, o.onBootstrap);
  if (isPeaksStatusAllReady(status)) return { status, cache };

  const softEnsure = async () => {
    status = await ensureWaveformPeaks(o.projectId, o.fileId, { force: false, mediaDurationSec: o.mediaDurationSec > 0 ? o.mediaDurationSec : undefined });
    o.onStatus?.(status);
  };

  if (isPeaksStatusIdleWithoutFiles(status)) {
    await softEnsure();
    for (let i = 0; i < PEAKS_SPAWN_GRACE_POLLS && isPeaksStatusIdleWithoutFiles(status) && !o.isCancelled(); i++) {
      await sleep(PEAKS_SPAWN_GRACE_INTERVAL_MS);
      status = await waveformPeaksStatus(o.projectId, o.fileId);
      o.onStatus?.(status);
    }
    if (isPeaksStatusIdleWithoutFiles(status) && !o.isCancelled()) await softEnsure();
    if (!cache) cache = await loadPeakCacheFromStatus(status, o.onBootstrap);
    if (isPeaksStatusAllReady(status)) return { status, cache };
    if (isPeaksStatusIdleWithoutFiles(status)) throw new Error(PEAKS_NOT_STARTED_MESSAGE);
  }

  const learn = async (next: WaveformPeaksStatus) => {
    if (cache) cache.registerLevels(existingPeakLevels(next));
    else cache = await loadPeakCacheFromStatus(next, o.onBootstrap);
  };

  let previous = status;
  const pollDuration = Math.max(0, o.mediaDurationSec, status.durationSec ?? 0, o.initial.durationSec ?? 0);
  const final = await pollWaveformPeaksUntilReady({
    mediaDurationSec: pollDuration,
    isCancelled: o.isCancelled,
    readStatus: async () => {
      const next = await waveformPeaksStatus(o.projectId, o.fileId);
      o.onStatus?.(next);
      const grew = next.levels.some((l) => l.exists && !previous.levels.find((p) => p.level === l.level)?.exists);
      if (!cache || grew) await learn(next);
      previous = next;
      return next;
    },
  });
  if (!o.isCancelled()) {
    o.onStatus?.(final);
    await learn(final);
  }
  return { status: final, cache };
}
