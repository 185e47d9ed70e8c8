// A segment without its text: what the waveform draws, hit-tests and seeks by. The waveform keeps
// one list of these while only texts change, so a typed line leaves the waveform alone.
import { useRef } from "react";
import type { SegmentDto } from "../../ipc/projectTypes";

export type SegmentTiming = Omit<SegmentDto, "text">;

const withoutText = ({ text: _text, ...timing }: SegmentDto): SegmentTiming => timing;

const timingFieldCount = (record: object): number => Object.keys(record).length - (Object.hasOwn(record, "text") ? 1 : 0);

// Every field but the text is the same (fields added later count too).
function sameTiming(timing: SegmentTiming, segment: SegmentDto): boolean {
  const x = timing as Record<string, unknown>;
  const y = segment as Record<string, unknown>;
  for (const k of Object.keys(y)) if (k !== "text" && (!Object.hasOwn(x, k) || !Object.is(x[k], y[k]))) return false;
  return timingFieldCount(x) === timingFieldCount(y);
}

// Every field but the text is the same, position by position.
export function sameSegmentTimeline(a: readonly SegmentTiming[], b: readonly SegmentDto[]): boolean {
  return a.length === b.length && b.every((s, i) => sameTiming(a[i], s));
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
