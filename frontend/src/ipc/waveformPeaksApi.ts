import { convertFileSrc, invoke } from "./core";

export type WaveformPeakLevelStatus = { level: number; pixelsPerSecond: number; path: string; exists: boolean };

export type WaveformPeaksStatus = {
  levels: WaveformPeakLevelStatus[];
  sampleRate: number | null;
  durationSec: number | null;
  generating: boolean;
};

export type WaveformPeaksCacheInfo = {
  projects_root: string;
  total_bytes: number;
  orphan_bytes: number;
  orphan_file_sets: number;
  orphan_project_dirs: number;
};

export type ClearWaveformPeaksForFileResult = { freed_bytes: number };
export type ScopedWaveformFileMeta = { diskBytes: number };

export type EnsureWaveformPeaksOptions = { force?: boolean; mediaDurationSec?: number | null };

export async function ensureWaveformPeaks(
  projectId: string,
  fileId: string,
  options: EnsureWaveformPeaksOptions = {},
): Promise<WaveformPeaksStatus> {
  return invoke<WaveformPeaksStatus>("ensure_waveform_peaks", {
    projectId,
    fileId,
    force: options.force ?? false,
    mediaDurationSec: options.mediaDurationSec ?? null,
  });
}

export async function waveformPeaksStatus(projectId: string, fileId: string): Promise<WaveformPeaksStatus> {
  return invoke<WaveformPeaksStatus>("waveform_peaks_status", { projectId, fileId });
}

export async function clearWaveformPeaksForFile(projectId: string, fileId: string): Promise<ClearWaveformPeaksForFileResult> {
  return invoke<ClearWaveformPeaksForFileResult>("clear_waveform_peaks_for_file", { projectId, fileId });
}

// Size of a peak file inside the asset scope; waveform diagnostics only.
export async function scopedWaveformFileMeta(path: string): Promise<ScopedWaveformFileMeta> {
  return invoke<ScopedWaveformFileMeta>("scoped_waveform_file_meta", { path });
}

// The shell's asset URL of a peak level file on disk.
export function peakLevelAssetUrl(path: string): string {
  return convertFileSrc(path);
}
