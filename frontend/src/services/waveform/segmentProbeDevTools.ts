// The developer console's segment probe: "__kernoSegmentProbe(t0, t1)" lists the open file's
// segments that overlap a time window, texts included, read from the editor's live list while the
// waveform is mounted.
import type { SegmentDto } from "../../ipc/projectTypes";

export type SegmentProbeRow = { i: number; start: number; end: number; text: string; stage: string | null; low: boolean };

let source: (() => readonly SegmentDto[]) | null = null;

// Returns the unregister operation; only the source still registered is removed by it.
export function registerSegmentProbeSource(next: () => readonly SegmentDto[]): () => void {
  source = next;
  return () => {
    if (source === next) source = null;
  };
}

export function probeSegments(t0: number, t1: number): { rows: SegmentProbeRow[]; count: number } | { error: string; rows: [] } {
  if (!source) return { error: "no segments source — open Editor first", rows: [] };
  const lo = Math.min(t0, t1);
  const hi = Math.max(t0, t1);
  const rows: SegmentProbeRow[] = [];
  source().forEach((s, i) => {
    if (s.end_sec > lo && s.start_sec < hi) rows.push({ i, start: s.start_sec, end: s.end_sec, text: (s.text ?? "").slice(0, 24), stage: s.text_stage ?? null, low: Boolean(s.low_confidence) });
  });
  console.info(`[segment-probe] ${t0}..${t1} → ${rows.length} row(s)`, rows);
  return { rows, count: rows.length };
}

export function installSegmentProbeDevTools(): void {
  (window as unknown as { __kernoSegmentProbe?: typeof probeSegments }).__kernoSegmentProbe = probeSegments;
}
