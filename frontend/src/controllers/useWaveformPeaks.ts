// The open file's waveform peaks: asks the backend for them, publishes a PeakCache as soon as the
// coarse levels exist, keeps polling while finer ones are generated, and regenerates on a mismatch.
import { useCallback, useEffect, useRef, useState } from "react";
import { clearWaveformPeaksForFile, type WaveformPeaksStatus } from "../ipc/waveformPeaksApi";
import { logDesktop } from "../services/log/desktopLog";
import type { PeakCache } from "../services/waveform/peaks/PeakCache";
import { ensurePeaksAlignedWithMedia, waitForPeaksWithPolling } from "../services/waveform/peaks/waveformPeaksLoadPipeline";
import { peaksEnsureMediaDurationSec, shouldForcePeaksRegenerate } from "../services/waveform/peaks/peakMediaDuration";

export const NO_OPEN_AUDIO_MESSAGE = "未打开音频文件";

export type WaveformPeaksState = {
  status: WaveformPeaksStatus | null;
  peakCache: PeakCache | null;
  peakCacheGeneration: number;
  loading: boolean;
  error: string | null;
  peaksUnavailable: boolean;
  clearAndReloadPeaks: () => Promise<void>;
};

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useWaveformPeaks(
  projectId: string | null,
  fileId: string | null,
  mediaDurationSec = 0,
  backgroundEnabled = true,
  mediaAddress: string | null = null,
): WaveformPeaksState {
  const [status, setStatus] = useState<WaveformPeaksStatus | null>(null);
  const [peakCache, setPeakCache] = useState<PeakCache | null>(null);
  const [generation, setGeneration] = useState(0);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const runId = useRef(0);
  const identity = useRef<string | null>(null);
  const mismatchKey = useRef<string | null>(null);
  const cacheRef = useRef<PeakCache | null>(null);
  const durationRef = useRef(mediaDurationSec);
  durationRef.current = mediaDurationSec;

  const publishCache = useCallback((cache: PeakCache | null) => {
    if (cacheRef.current && cacheRef.current !== cache) cacheRef.current.dispose();
    cacheRef.current = cache;
    setPeakCache(cache);
  }, []);

  // Runs ensure + wait under a fresh run id; a run whose id is no longer current publishes nothing.
  const runPipeline = useCallback(
    async (project: string, file: string, start: () => Promise<WaveformPeaksStatus>, isStale: () => boolean, logFailure: boolean) => {
      const run = ++runId.current;
      const stale = () => run !== runId.current || isStale();
      try {
        const initial = await start();
        if (stale()) return;
        const result = await waitForPeaksWithPolling({
          projectId: project,
          fileId: file,
          initial,
          mediaDurationSec: durationRef.current,
          isCancelled: stale,
          onStatus: (s) => {
            if (!stale()) setStatus(s);
          },
          onBootstrap: (cache) => {
            if (stale()) return void cache.dispose();
            publishCache(cache);
            setGeneration((g) => g + 1);
            setLoading(false);
          },
        });
        if (stale()) return;
        setStatus(result.status);
        publishCache(result.cache);
        setGeneration((g) => g + 1);
        setError(null);
      } catch (e) {
        if (stale()) return;
        const message = errorText(e);
        if (logFailure) void logDesktop("ERROR", `waveform peaks: ${message}`);
        setError(message);
        publishCache(null);
        if (!logFailure) throw e;
      } finally {
        if (run === runId.current) setLoading(false);
      }
    },
    [publishCache],
  );

  useEffect(() => {
    runId.current++;
    identity.current = null;
    mismatchKey.current = null;
    publishCache(null);
    setStatus(null);
    setError(null);
    setLoading(false);
    setGeneration(0);
  }, [mediaAddress, publishCache]);

  useEffect(() => {
    runId.current++;
    mismatchKey.current = null;
    if (!projectId || !fileId || !backgroundEnabled) {
      publishCache(null);
      setStatus(null);
      setLoading(false);
      setError(null);
      return;
    }
    const nextIdentity = `${projectId}|${fileId}`;
    if (identity.current !== nextIdentity) {
      identity.current = nextIdentity;
      publishCache(null);
      setStatus(null);
    }
    setLoading(true);
    setError(null);
    let cleaned = false;
    const media = peaksEnsureMediaDurationSec(durationRef.current);
    void runPipeline(projectId, fileId, () => ensurePeaksAlignedWithMedia(projectId, fileId, media), () => cleaned, true);
    return () => {
      cleaned = true;
    };
  }, [projectId, fileId, backgroundEnabled, runPipeline, publishCache]);

  const statusDuration = status?.durationSec ?? 0;
  const hasLevel = status?.levels.some((l) => l.exists) ?? false;
  useEffect(() => {
    if (!backgroundEnabled || !projectId || !fileId || !(mediaDurationSec > 0) || !hasLevel) return;
    if (!shouldForcePeaksRegenerate(statusDuration, mediaDurationSec)) return;
    const key = `${projectId}|${fileId}|${mediaDurationSec.toFixed(4)}`;
    if (mismatchKey.current === key) return;
    mismatchKey.current = key;
    setLoading(true);
    void runPipeline(projectId, fileId, () => ensurePeaksAlignedWithMedia(projectId, fileId, mediaDurationSec), () => false, true);
  }, [backgroundEnabled, projectId, fileId, mediaDurationSec, hasLevel, statusDuration, runPipeline]);

  useEffect(() => () => cacheRef.current?.dispose(), []);

  const clearAndReloadPeaks = useCallback(async () => {
    if (!projectId || !fileId) throw new Error(NO_OPEN_AUDIO_MESSAGE);
    mismatchKey.current = null;
    publishCache(null);
    setStatus(null);
    setLoading(true);
    setError(null);
    const media = peaksEnsureMediaDurationSec(durationRef.current);
    await runPipeline(
      projectId,
      fileId,
      async () => {
        await clearWaveformPeaksForFile(projectId, fileId);
        return ensurePeaksAlignedWithMedia(projectId, fileId, media);
      },
      () => false,
      false,
    );
  }, [projectId, fileId, publishCache, runPipeline]);

  const peaksUnavailable = Boolean(projectId && fileId) && !loading && !peakCache && error !== null;
  return { status, peakCache, peakCacheGeneration: generation, loading, error, peaksUnavailable, clearAndReloadPeaks };
}
