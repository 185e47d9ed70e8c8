// Whether selecting a segment also seeks to it and reveals it in the other view, by where the
// selection came from.
export type SegmentSelectSource = "list" | "listAdvance" | "listKeyboard" | "waveform" | "waveformKeyboard" | "contextMenu" | "multiSelect";

const SEEKING = new Set<SegmentSelectSource>(["waveform", "waveformKeyboard", "list", "listAdvance", "listKeyboard"]);
const LIST = new Set<SegmentSelectSource>(["list", "listAdvance", "listKeyboard"]);

export const isListSelectSource = (s: SegmentSelectSource) => LIST.has(s);
export const isWaveformSelectSource = (s: SegmentSelectSource) => s === "waveform" || s === "waveformKeyboard";
export const shouldSeekOnSegmentSelect = (source: SegmentSelectSource) => SEEKING.has(source);

export function shouldSeekAfterSegmentSelect(i: {
  source: SegmentSelectSource;
  idx: number;
  projectionPrimaryIdx: number;
  hostPrimaryIdx: number;
  shiftKey?: boolean;
  toggle?: boolean;
  forceSeek?: boolean;
  // Whether the playhead lies inside the segment at idx (unknown counts as inside).
  playheadInSegment?: boolean;
}): boolean {
  if (i.shiftKey || i.toggle || !shouldSeekOnSegmentSelect(i.source)) return false;
  if (i.forceSeek) return true;
  // The list compares with the host's index: the editor's projection may already have moved.
  const list = LIST.has(i.source);
  const baseline = list ? i.hostPrimaryIdx : i.projectionPrimaryIdx >= 0 ? i.projectionPrimaryIdx : i.hostPrimaryIdx;
  // The selected row picked again while the playhead is elsewhere (a read-through went on past it)
  // is a listen-jump all the same.
  return i.idx !== baseline || (list && i.playheadInSegment === false);
}

export function shouldRevealOnSegmentSelect(i: { source: SegmentSelectSource; idxChanged: boolean; forceSeek?: boolean }): boolean {
  if (i.source === "contextMenu" || i.source === "multiSelect") return false;
  if (LIST.has(i.source)) return true;
  if (i.forceSeek) return false;
  return i.idxChanged;
}

// Two list picks less than 400 ms apart are an advance.
export function nextListSelectSource(nowMs: number, state: { lastAtMs: number }): "list" | "listAdvance" {
  const source = nowMs - state.lastAtMs < 400 ? "listAdvance" : "list";
  state.lastAtMs = nowMs;
  return source;
}
