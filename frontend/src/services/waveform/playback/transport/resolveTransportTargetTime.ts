// Where a seek, a segment selection or a segment play lands on the media.
import type { SegmentPlayFromResolution, SegmentRange, SelectSegmentSeekPolicy } from "./transportTypes";

export const TRANSPORT_RAW_DISPLAY_RESUME_EPSILON_SEC = 0.08;
export const TRANSPORT_DISPLAY_LAG_RESUME_CAP_SEC = 0.5;

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

export function segmentRange(segment: { start_sec: number; end_sec: number }): SegmentRange {
  return { start: Math.min(segment.start_sec, segment.end_sec), end: Math.max(segment.start_sec, segment.end_sec) };
}

export function resolveSeekTargetTime({ timeSec, durationSec }: { timeSec: number; durationSec: number }): number {
  const t = Number.isFinite(timeSec) ? timeSec : 0;
  return Number.isFinite(durationSec) && durationSec > 0 ? clamp(t, 0, durationSec) : Math.max(0, t);
}

export function resolveSelectTransportSeekTime({
  seekPolicy,
  segment,
  pointerTimeSec,
}: {
  seekPolicy: SelectSegmentSeekPolicy;
  segment: SegmentRange;
  pointerTimeSec?: number;
}): number | null {
  if (seekPolicy === "none") return null;
  if (seekPolicy === "segmentStart") return segment.start;
  return pointerTimeSec !== undefined && Number.isFinite(pointerTimeSec) ? clamp(pointerTimeSec, segment.start, segment.end) : segment.start;
}

export type SegmentPlayFromInput = {
  segment: SegmentRange;
  fromSec?: number;
  displaySec: number;
  authoritySec: number;
  resumeEpsilonSec?: number;
  displayLagResumeCapSec?: number;
};

export function resolveSegmentPlayFrom({
  segment,
  fromSec,
  displaySec,
  authoritySec,
  resumeEpsilonSec = TRANSPORT_RAW_DISPLAY_RESUME_EPSILON_SEC,
  displayLagResumeCapSec = TRANSPORT_DISPLAY_LAG_RESUME_CAP_SEC,
}: SegmentPlayFromInput): SegmentPlayFromResolution {
  const { start, end } = segment;
  const display = Number.isFinite(displaySec) ? displaySec : 0;
  const inside = (t: number) => t >= start && t < end;
  const authorityInside = Number.isFinite(authoritySec) && inside(authoritySec);
  const gap = Math.abs(authoritySec - display);
  const resume: SegmentPlayFromResolution = { kind: "resumeSkipSeek" };
  if (fromSec !== undefined && Number.isFinite(fromSec)) {
    const c = clamp(fromSec, start, end);
    if (authorityInside && c <= authoritySec && authoritySec - c <= displayLagResumeCapSec) return resume;
    return { kind: "seek", timeSec: c };
  }
  if (authorityInside && gap <= resumeEpsilonSec) return resume;
  if (authorityInside && inside(display) && gap <= displayLagResumeCapSec) return resume;
  if (inside(display)) return { kind: "seek", timeSec: display };
  if (display >= end) return Number.isFinite(authoritySec) && gap <= resumeEpsilonSec ? resume : { kind: "seek", timeSec: display };
  return { kind: "seek", timeSec: start };
}
