// Which way the waveform was mounted (from peaks or by decoding), logged once per change.
import { logRuntimeParity } from "../../log/desktopLog";

export type WaveformRenderPath = "peaks" | "decode";
export type WaveformRenderReason =
  | "mount_peaks_bootstrap"
  | "mount_media_only"
  | "mount_decode_no_cache"
  | "mount_decode_defer_timeout"
  | "mount_decode_peaks_unavailable"
  | "mount_decode_background_off";

export function resolveIntendedWaveformMountPath(i: {
  backgroundPeaksEnabled: boolean;
  hasPeakCache: boolean;
  peaksUnavailable: boolean;
  deferTimedOut: boolean;
}): { path: WaveformRenderPath; reason: WaveformRenderReason } {
  if (!i.backgroundPeaksEnabled) return { path: "decode", reason: "mount_decode_background_off" };
  if (i.peaksUnavailable) return { path: "decode", reason: "mount_decode_peaks_unavailable" };
  if (i.hasPeakCache) return { path: "peaks", reason: "mount_peaks_bootstrap" };
  if (i.deferTimedOut) return { path: "decode", reason: "mount_decode_defer_timeout" };
  return { path: "peaks", reason: "mount_peaks_bootstrap" };
}

let last: string | null = null;

export function resetWaveformRenderPathLog(): void {
  last = null;
}

export function logWaveformRenderPath(path: WaveformRenderPath, reason: WaveformRenderReason, detail?: string): void {
  const key = `${path}|${reason}`;
  if (key === last && !detail) return;
  last = key;
  const level = path === "decode" && reason !== "mount_decode_background_off" ? "WARN" : "INFO";
  void logRuntimeParity("waveform", `render_path=${path} reason=${reason}${detail ? ` ${detail}` : ""}`, level);
}
