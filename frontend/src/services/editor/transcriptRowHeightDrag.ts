// The vertical drag that changes the transcript font size: 8 px of movement per 1 px of font, after
// a 4 px start threshold.
import { startPointerDragSession } from "../../utils/pointerDragSession";
import { clampWhole, TRANSCRIPT_FONT_PX } from "../waveform/waveformPrefs";

const DRAG_STEP_PX = 8;
const DRAG_START_THRESHOLD_PX = 4;

export const transcriptFontPxFromDragDelta = (startFontPx: number, deltaYPx: number) =>
  clampWhole(startFontPx + Math.trunc(deltaYPx / DRAG_STEP_PX), TRANSCRIPT_FONT_PX);

export type RowHeightDragPointer = { button: number; pointerId: number; clientY: number };
export type RowHeightDragOptions = { busy: boolean; readStartFontPx: () => number; setFontPx: (px: number) => void };

export function bindTranscriptRowHeightPointerDrag(element: HTMLElement, down: RowHeightDragPointer, o: RowHeightDragOptions): void {
  if (down.button !== 0 || o.busy) return;
  const startY = down.clientY;
  const startFont = o.readStartFontPx();
  let started = false;
  startPointerDragSession(element, down.pointerId, (e) => {
    if ((e.buttons & 1) === 0) return;
    const dy = e.clientY - startY;
    if (!started && Math.abs(dy) < DRAG_START_THRESHOLD_PX) return;
    started = true;
    o.setFontPx(transcriptFontPxFromDragDelta(startFont, dy));
  });
}
