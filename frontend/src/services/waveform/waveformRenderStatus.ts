// The status texts of the waveform pane: the centre label over the waveform, the pane header and
// the editor footer.
import type { WaveformPeaksPhase } from "./peaks/waveformPeaksPhase";

export type WaveformStatusInput = {
  phase: WaveformPeaksPhase;
  mountDeferTimedOut: boolean;
  waveformReady: boolean;
  peaksError: string | null;
  hasPeakCache: boolean;
  mediaDurationSec: number;
};

export const WAVEFORM_STATUS_TEXT = {
  failed: "波形生成失败",
  loading: "正在加载波形…",
  generating: "正在生成波形…",
  ready: "波形就绪",
  optimizing: "正在优化波形…",
} as const;

const failedWith = (error: string) => `${WAVEFORM_STATUS_TEXT.failed}：${error}`;

export function resolveWaveformCenterStatusLabel(i: WaveformStatusInput): string | null {
  if (i.peaksError) return failedWith(i.peaksError);
  if (i.phase === "unavailable") return WAVEFORM_STATUS_TEXT.failed;
  const busyPhase = i.phase === "generating" || i.phase === "decode";
  const waitingForCache = i.mediaDurationSec > 0 && !i.hasPeakCache && (busyPhase || !i.waveformReady);
  if (!waitingForCache && !busyPhase) return null;
  if (i.waveformReady) return WAVEFORM_STATUS_TEXT.generating;
  if (i.phase === "generating") return i.mountDeferTimedOut ? WAVEFORM_STATUS_TEXT.loading : WAVEFORM_STATUS_TEXT.generating;
  return WAVEFORM_STATUS_TEXT.loading;
}

export function resolveWaveformHeaderStatusLabel(i: WaveformStatusInput): string | null {
  if (i.peaksError) return failedWith(i.peaksError);
  if (i.phase === "peaks" && i.waveformReady) return WAVEFORM_STATUS_TEXT.ready;
  if (i.phase === "decode" && i.waveformReady) return WAVEFORM_STATUS_TEXT.optimizing;
  return null;
}

export function resolveWaveformFooterStatusLabel(i: WaveformStatusInput): string | null {
  const header = resolveWaveformHeaderStatusLabel(i);
  return header === WAVEFORM_STATUS_TEXT.ready ? null : header;
}
