// Row heights derived from the transcript font size (the editor's rows and the waveform's segment
// lanes), the vertical drag on a row's bottom strip that changes the font size, and the footer counts.
import { clampWhole, TRANSCRIPT_FONT_PX } from "../waveform/waveformPrefs";

const LINE_HEIGHT_FACTOR = 1.72;
const MIN_ROW_PAD_PX = 12;
const MIN_ROW_PX = 75;
const META_STACK_PX = 34;
const DRAG_PX_PER_FONT_PX = 8;
const DRAG_THRESHOLD_PX = 4;

export type TranscriptEditorRowMetrics = { lineHeight: number; contentLinePx: number; linePadPx: number; minLinePx: number };

const clampFontPx = (px: number) => clampWhole(Number.isFinite(px) ? px : TRANSCRIPT_FONT_PX.fallback, TRANSCRIPT_FONT_PX);

export function transcriptEditorRowMetrics(fontPx: number): TranscriptEditorRowMetrics {
  const f = clampFontPx(fontPx);
  const contentLinePx = Math.round(f * LINE_HEIGHT_FACTOR);
  const minLinePx = Math.max(MIN_ROW_PX, META_STACK_PX + 2 * MIN_ROW_PAD_PX, contentLinePx + 2 * MIN_ROW_PAD_PX);
  return { lineHeight: LINE_HEIGHT_FACTOR, contentLinePx, minLinePx, linePadPx: Math.max(MIN_ROW_PAD_PX, Math.floor((minLinePx - contentLinePx) / 2)) };
}

export function computeSegmentLaneRowPx(fontPx: number): number {
  const line = Math.ceil(clampFontPx(fontPx) * 1.55);
  return Math.max(64, 26 + Math.ceil(2 * line));
}

export const clampSegmentLaneRowPx = (px: number) =>
  Math.min(computeSegmentLaneRowPx(TRANSCRIPT_FONT_PX.max), Math.max(computeSegmentLaneRowPx(TRANSCRIPT_FONT_PX.min), px));

export function transcriptFontPxFromSegmentRowPx(rowPx: number): number {
  const target = clampSegmentLaneRowPx(rowPx);
  let best: number = TRANSCRIPT_FONT_PX.min;
  for (let f = TRANSCRIPT_FONT_PX.min; f <= TRANSCRIPT_FONT_PX.max; f += 1) {
    if (Math.abs(computeSegmentLaneRowPx(f) - target) < Math.abs(computeSegmentLaneRowPx(best) - target)) best = f;
  }
  return best;
}

export const transcriptFontPxFromDragDelta = (startFontPx: number, deltaY: number) => clampFontPx(startFontPx + Math.trunc(deltaY / DRAG_PX_PER_FONT_PX));

export type RowHeightDragOptions = { busy: () => boolean; readFontPx: () => number; setFontPx: (px: number) => void };

// One drag from a pointer press on the strip until release.
export function bindTranscriptRowHeightPointerDrag(element: HTMLElement, down: PointerEvent, o: RowHeightDragOptions): void {
  if (down.button !== 0 || o.busy()) return;
  element.setPointerCapture?.(down.pointerId);
  const startY = down.clientY;
  const startFont = o.readFontPx();
  let started = false;
  const move = (e: PointerEvent) => {
    if ((e.buttons & 1) === 0) return;
    const dy = e.clientY - startY;
    if (!started && Math.abs(dy) < DRAG_THRESHOLD_PX) return;
    started = true;
    const next = transcriptFontPxFromDragDelta(startFont, dy);
    if (next !== o.readFontPx()) o.setFontPx(next);
  };
  // Listened for on the document: the strip may be redrawn on another row while the rows resize.
  const doc = element.ownerDocument;
  const stop = (e: PointerEvent) => {
    if (element.hasPointerCapture?.(e.pointerId)) element.releasePointerCapture(e.pointerId);
    doc.removeEventListener("pointermove", move);
    doc.removeEventListener("pointerup", stop);
    doc.removeEventListener("pointercancel", stop);
  };
  doc.addEventListener("pointermove", move);
  doc.addEventListener("pointerup", stop);
  doc.addEventListener("pointercancel", stop);
}

const graphemes = new Intl.Segmenter("zh", { granularity: "grapheme" });

// Code points that may join a neighbour into one grapheme cluster: marks, format characters (joiners),
// CR, conjoining jamo and everything outside the basic plane (emoji, regional indicators).
const CLUSTERING = /[\p{M}\p{Cf}\r\u1100-\u11ff\ua960-\ua97f\ud7b0-\ud7ff\u{10000}-\u{10ffff}\ud800-\udfff]/u;
const UNCOUNTED = /[\p{P}\u3000]/gu;

// Grapheme clusters that are neither punctuation nor the ideographic space. A text without
// clustering code points (nearly every transcript line) is counted by code units, without the
// segmenter, which costs about 0.1 ms a line: too much for the thousands of lines of a long file.
export function countTranscriptBodyCharacters(text: string | null | undefined): number {
  const t = text ?? "";
  if (!CLUSTERING.test(t)) return t.length - (t.match(UNCOUNTED)?.length ?? 0);
  let n = 0;
  for (const { segment } of graphemes.segment(t)) if (segment !== "\u3000" && !/^\p{P}/u.test(segment)) n += 1;
  return n;
}
