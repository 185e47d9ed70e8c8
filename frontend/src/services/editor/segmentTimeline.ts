// A segment without its text: what the waveform draws, hit-tests and seeks by. The waveform keeps
// one list of these while only texts change, so a typed line leaves the waveform alone.
import { useRef } from "react";
import type { SegmentDto } from "../../ipc/projectTypes";

export type SegmentTiming = Omit<SegmentDto, "text">;

const withoutText = ({ text: _text, ...timing }: SegmentDto): SegmentTiming => timing;

// Every field but the text is the same (fields added later count too).
function sameTiming(timing: SegmentTiming, segment: SegmentDto): boolean {
  const x = timing as Record<string, unknown>;
  const y = segment as Record<string, unknown>;
  let fields = 0;
  for (const k of Object.keys(y)) {
    if (k === "text") continue;
    if (!Object.hasOwn(x, k) || !Object.is(x[k], y[k])) return false;
    fields += 1;
  }
  return fields === Object.keys(x).length;
}

// `timeline` is the timeline of `source`: a record `next` shares with `source` at its position has
// its timing already; only the others are compared (a typed line is one record of thousands).
function timelineHolds(source: readonly SegmentDto[], timeline: readonly SegmentTiming[], next: readonly SegmentDto[]): boolean {
  if (next.length !== source.length) return false;
  for (let i = 0; i < next.length; i += 1) if (next[i] !== source[i] && !sameTiming(timeline[i], next[i])) return false;
  return true;
}

// The list's timeline: a new array only when something but a text changed.
export function useSegmentTimeline(segments: readonly SegmentDto[]): readonly SegmentTiming[] {
  const kept = useRef<{ source: readonly SegmentDto[]; timeline: readonly SegmentTiming[] } | null>(null);
  const last = kept.current;
  if (last?.source !== segments) {
    const timeline = last && timelineHolds(last.source, last.timeline, segments) ? last.timeline : segments.map(withoutText);
    kept.current = { source: segments, timeline };
  }
  return kept.current!.timeline;
}
