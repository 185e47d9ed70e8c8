// Editor preferences shared by the editor toolbar and the settings window; every write notifies.
import { createListenerSet, type Listener } from "../../utils/listeners";
import { nearestChoice } from "../../utils/nearest";
import { clampPxPerSec, TIMELINE_PX_PER_SEC } from "./viewport/pxPerSec";
import { readStorage, readStorageNumber, removeStorage, writeStorage } from "../../utils/safeStorage";
import { resolveDefaultEditingPxPerSec, type DefaultZoomOptions } from "./viewport/waveformZoomSlider";

export type PlaybackScrollFollow = "center" | "edge";

export const WAVEFORM_PREF_KEYS = {
  tabAdvanceLoop: "kerno.p1.tabAdvanceLoopsSegment",
  minimap: "kerno.p1.waveformMinimap",
  transcriptFollow: "kerno.p1.transcriptPlaybackFollow",
  scrollFollow: "kerno.p1.waveformPlaybackScrollFollow",
  playbackRate: "kerno.p1.waveformGlobalPlaybackRate",
  transcriptFontPx: "kerno.p1.transcriptFontPx",
  waveformHeightPx: "kerno.p1.waveformHeightPx",
  waveformPxPerSec: "kerno.p1.waveformPxPerSec",
  legacySegmentPlaybackRate: "kerno.p1.segmentPlaybackRate",
  nativeAudioPlayback: "kerno.p1.nativeAudioPlayback",
} as const;

export const WAVEFORM_PLAYBACK_RATE_PRESETS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3] as const;
export const TRANSCRIPT_FONT_PX = { min: 11, max: 44, fallback: 13 } as const;
export const WAVEFORM_HEIGHT_PX = { min: 56, max: 280, fallback: 220 } as const;
// An older default that now counts as "not set".
const LEGACY_WAVEFORM_HEIGHT_PX = 96;

export const WAVEFORM_PLAYBACK_SCROLL_FOLLOW_UI_MODES: readonly { id: PlaybackScrollFollow; label: string; ariaLabel: string; title: string; hint: string }[] = [
  { id: "edge", label: "翻页", ariaLabel: "翻页滚屏：接近边缘时翻页", title: "翻页滚屏：播放头在视口内移动，接近左右边缘时自动滚屏", hint: "播放头在视口内移动，接近左右边缘时自动滚屏" },
  { id: "center", label: "居中", ariaLabel: "居中滚屏：播放头固定中线", title: "居中滚屏：播放头固定在视口中线，波形随播放平移", hint: "播放头固定在视口中线，波形随播放平移" },
];

const listeners = createListenerSet();
export const subscribeWaveformPrefs = (listener: Listener) => listeners.add(listener);
export const notifyWaveformPrefs = () => listeners.notify();

function write(key: string, value: string): void {
  writeStorage(key, value);
  listeners.notify();
}

function readFlag(key: string, fallback: boolean): boolean {
  const raw = readStorage(key);
  return raw === "1" ? true : raw === "0" ? false : fallback;
}

function readWhole(key: string, range: { min: number; max: number; fallback: number }): number {
  const value = readStorageNumber(key);
  return value === undefined ? range.fallback : clampWhole(value, range);
}

export function clampWhole(value: number, range: { min: number; max: number }): number {
  return Math.min(range.max, Math.max(range.min, Math.round(value)));
}

// The nearest preset, the lower one on a tie; a non-number gives 1.
export function snapPlaybackRate(value: number): number {
  if (!Number.isFinite(value)) return 1;
  return nearestChoice<number>(WAVEFORM_PLAYBACK_RATE_PRESETS, value, WAVEFORM_PLAYBACK_RATE_PRESETS[0]);
}

export const readTabAdvanceLoop = () => readFlag(WAVEFORM_PREF_KEYS.tabAdvanceLoop, false);
export const writeTabAdvanceLoop = (on: boolean) => write(WAVEFORM_PREF_KEYS.tabAdvanceLoop, on ? "1" : "0");
export const readWaveformMinimap = () => readFlag(WAVEFORM_PREF_KEYS.minimap, true);
export const writeWaveformMinimap = (on: boolean) => write(WAVEFORM_PREF_KEYS.minimap, on ? "1" : "0");
export const readTranscriptPlaybackFollow = () => readFlag(WAVEFORM_PREF_KEYS.transcriptFollow, true);
export const writeTranscriptPlaybackFollow = (on: boolean) => write(WAVEFORM_PREF_KEYS.transcriptFollow, on ? "1" : "0");

export function readPlaybackScrollFollow(): PlaybackScrollFollow {
  return readStorage(WAVEFORM_PREF_KEYS.scrollFollow) === "edge" ? "edge" : "center";
}
export const writePlaybackScrollFollow = (mode: PlaybackScrollFollow) => write(WAVEFORM_PREF_KEYS.scrollFollow, mode);

export function readGlobalPlaybackRate(): number {
  const value = readStorageNumber(WAVEFORM_PREF_KEYS.playbackRate);
  return value === undefined ? 1 : snapPlaybackRate(value);
}
export const writeGlobalPlaybackRate = (rate: number) => write(WAVEFORM_PREF_KEYS.playbackRate, String(snapPlaybackRate(rate)));

// The former per-segment rate becomes the global rate once, when the global one is still 1.
export function migrateLegacySegmentPlaybackRateToGlobal(): number | null {
  const raw = readStorage(WAVEFORM_PREF_KEYS.legacySegmentPlaybackRate);
  if (raw === null || raw.trim() === "") return null;
  removeStorage(WAVEFORM_PREF_KEYS.legacySegmentPlaybackRate);
  const value = Number(raw);
  if (!Number.isFinite(value)) return null;
  const snapped = snapPlaybackRate(value);
  const global = readStorageNumber(WAVEFORM_PREF_KEYS.playbackRate);
  if ((global === undefined || global === 1) && snapped !== 1) {
    writeGlobalPlaybackRate(snapped);
    return snapped;
  }
  return null;
}

// Native playback is mandatory; the key is kept for older settings profiles.
export const readStoredNativeAudioPlaybackEnabled = () => true;
export const writeStoredNativeAudioPlaybackEnabled = (_on?: boolean) => write(WAVEFORM_PREF_KEYS.nativeAudioPlayback, "1");

export const readTranscriptFontPx = () => readWhole(WAVEFORM_PREF_KEYS.transcriptFontPx, TRANSCRIPT_FONT_PX);
export const writeTranscriptFontPx = (px: number) => write(WAVEFORM_PREF_KEYS.transcriptFontPx, String(clampWhole(px, TRANSCRIPT_FONT_PX)));

export function readWaveformHeightPx(): number {
  const raw = readStorage(WAVEFORM_PREF_KEYS.waveformHeightPx);
  if (raw !== null && Number(raw) === LEGACY_WAVEFORM_HEIGHT_PX) return WAVEFORM_HEIGHT_PX.fallback;
  return readWhole(WAVEFORM_PREF_KEYS.waveformHeightPx, WAVEFORM_HEIGHT_PX);
}
export const writeWaveformHeightPx = (px: number) => write(WAVEFORM_PREF_KEYS.waveformHeightPx, String(clampWhole(px, WAVEFORM_HEIGHT_PX)));

// The last horizontal zoom; written without notifying, since only the editor reads it.
export function readStoredWaveformPxPerSec(): number | null {
  const value = readStorageNumber(WAVEFORM_PREF_KEYS.waveformPxPerSec);
  return value === undefined ? null : clampPxPerSec(value);
}
export function writeStoredWaveformPxPerSec(pxPerSec: number): void {
  writeStorage(WAVEFORM_PREF_KEYS.waveformPxPerSec, String(Math.round(pxPerSec * 1000) / 1000));
}
// The file's default scale, stored as computed.
export function writeStoredWaveformPxPerSecForMedia(viewportWidthPx: number, durationSec: number, options: DefaultZoomOptions = {}): void {
  writeStorage(WAVEFORM_PREF_KEYS.waveformPxPerSec, String(resolveDefaultEditingPxPerSec(viewportWidthPx, durationSec, options)));
}
export const writeStoredWaveformPxPerSecDefault = () => writeStoredWaveformPxPerSec(TIMELINE_PX_PER_SEC);

export function resetStoredEditorLayoutDefaults(): void {
  writeStorage(WAVEFORM_PREF_KEYS.transcriptFontPx, String(TRANSCRIPT_FONT_PX.fallback));
  writeStorage(WAVEFORM_PREF_KEYS.waveformHeightPx, String(WAVEFORM_HEIGHT_PX.fallback));
  listeners.notify();
}
