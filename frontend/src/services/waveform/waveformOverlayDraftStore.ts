// The live drag of the segment overlay, read by the band canvas so that it leaves the dragged
// segment and the neighbours it pushes or eats to the overlay's elements.
import { createModuleStore } from "../shared/createModuleStore";
import type { SegmentOverlayDraft } from "./segments/waveformSegmentBounds";

export const waveformOverlayDraftStore = createModuleStore<{ draft: SegmentOverlayDraft | null }>(() => ({ draft: null }));

export const readWaveformOverlayDraft = () => waveformOverlayDraftStore.getState().draft;

// Bands the canvas must not paint while the draft is live.
export function waveformDraftSkipIndices(draft: SegmentOverlayDraft | null): number[] {
  if (!draft) return [];
  return [...draft.neighborPatches.map((p) => p.idx), ...draft.pendingDeleteIndices];
}

export const waveformDraftSignature = (draft: SegmentOverlayDraft | null) =>
  draft ? `${draft.idx}:${draft.startSec}:${draft.endSec}:${waveformDraftSkipIndices(draft).join(",")}` : "-";
