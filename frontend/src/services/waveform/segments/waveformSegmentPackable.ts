// Which segments take part in the waveform: every one except whole-track placeholders.
import type { SegmentDto } from "../../../ipc/projectTypes";

export const WAVEFORM_SEGMENT_MIN_SPAN_SEC = 0.05;
export const WAVEFORM_DOMINANT_SPAN_RATIO = 0.85;

type SpanSegment = Pick<SegmentDto, "start_sec" | "end_sec"> & { kind?: string | null };

export function isPlaceholderSegment(segment: SpanSegment, durationSec: number): boolean {
  if (segment.kind === "placeholder") return true;
  if (segment.kind === "speech") return false;
  const span = segment.end_sec - segment.start_sec;
  return durationSec > 0 && span > 0 && span / durationSec >= WAVEFORM_DOMINANT_SPAN_RATIO;
}

export function selectPackableSegmentIndices(segments: readonly SpanSegment[], durationSec: number) {
  const packableIndices: number[] = [];
  const dominantSpanIndices: number[] = [];
  segments.forEach((s, i) => (isPlaceholderSegment(s, durationSec) ? dominantSpanIndices : packableIndices).push(i));
  return { packableIndices, dominantSpanIndices };
}

export const selectPackableSegments = <T extends SpanSegment>(segments: readonly T[], durationSec: number): T[] =>
  segments.filter((s) => !isPlaceholderSegment(s, durationSec));

export function collectPackableSegmentSpansSec(segments: readonly SpanSegment[], durationSec: number): number[] {
  return selectPackableSegments(segments, durationSec)
    .map((s) => s.end_sec - s.start_sec)
    .filter((span) => Number.isFinite(span) && span > 0);
}
