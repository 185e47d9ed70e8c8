// The one slot through which the transcript editor's split and merge reach the waveform's playback
// state while the waveform is mounted.
import type { SegmentDto } from "../../../ipc/projectTypes";

export type SegmentStructurePlaybackBridge = {
  getPlayheadSec(): number;
  remapAfterStructureChange(playheadSec: number, segments?: readonly SegmentDto[]): number;
};

let slot: SegmentStructurePlaybackBridge | null = null;

export function registerSegmentStructurePlaybackBridge(bridge: SegmentStructurePlaybackBridge | null): void {
  slot = bridge;
}

export function getStructurePlayheadSec(): number {
  try {
    const t = slot?.getPlayheadSec();
    return typeof t === "number" && Number.isFinite(t) ? t : 0;
  } catch {
    return 0;
  }
}

export function remapStructurePlayback(playheadSec: number, segments?: readonly SegmentDto[]): void {
  try {
    slot?.remapAfterStructureChange(playheadSec, segments);
  } catch {
    // The waveform may be going away while a project closes.
  }
}
