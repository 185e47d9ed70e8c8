// After a split or merge: the segment holding the playhead is selected when the playhead lies in
// the edited span, else the edit's own index.
import type { SegmentDto } from "../../ipc/projectTypes";
import { resolveSegmentIdxContainingPlayhead } from "../waveform/playback/playbackSession";

export function finalizeStructureChangeSelection(o: {
  published: readonly Pick<SegmentDto, "start_sec" | "end_sec">[];
  playheadSec: number;
  editedSpan: { startSec: number; endSec: number } | null;
  naturalIdx: number;
}): number {
  const t = o.playheadSec;
  if (o.editedSpan && Number.isFinite(t) && t >= o.editedSpan.startSec && t <= o.editedSpan.endSec) {
    const idx = resolveSegmentIdxContainingPlayhead(o.published, t);
    if (idx >= 0) return idx;
  }
  return o.naturalIdx;
}
