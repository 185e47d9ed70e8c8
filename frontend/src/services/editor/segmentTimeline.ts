// A segment without its text: what the waveform draws, hit-tests and seeks by. The waveform keeps
// one list of these while only texts change, so a typed line leaves the waveform alone.
import { useRef } from "react";
import type { SegmentDto } from "../../ipc/projectTypes";

export type SegmentTiming = Omit<SegmentDto, "text">;

const withoutText = ({ text: _text, ...timing }: SegmentDto): SegmentTiming => timing;

// Every field but the text is the same, position by position (fields added later count too).
export function sameSegmentTimeline(a: readonly SegmentTiming[], b: readonly SegmentTiming[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i] as Record<string, unknown>;
    const y = b[i] as Record<string, unknown>;
    if (x === y) continue;
    const keys = new Set([...Object.keys(x), ...Object.keys(y)]);
    for (const k of keys) if (k !== "text" && !Object.is(x[k], y[k])) return false;
  }
  return true;
}

// The list's timeline: a new array only when something but a text changed.
export function useSegmentTimeline(segments: readonly SegmentDto[]): readonly SegmentTiming[] {
  const kept = useRef<{ source: readonly SegmentDto[]; timeline: readonly SegmentTiming[] } | null>(null);
  const last = kept.current;
  if (last?.source !== segments) {
    const timeline = last && sameSegmentTimeline(last.timeline, segments) ? last.timeline : segments.map(withoutText);
    kept.current = { source: segments, timeline };
  }
  return kept.current!.timeline;
}
