// What the editor's other parts reach of the mounted waveform pane: the zoom step of the zoom keys,
// the selection operation behind list clicks and the reveal and seek that end a held ↑/↓. Unregistered, both fall back to doing nothing
// (the zoom) or a plain selection (the list).
import type { SegmentSelectAtOptions } from "./segments/waveformSelectionGesture";
import type { SegmentSelectSource } from "../editor/selectionRevealSeekPolicy";

export type WaveformZoomDirection = "in" | "out";

let zoomStep: ((direction: WaveformZoomDirection) => void) | null = null;
let selectAt: ((idx: number, source: SegmentSelectSource, o: SegmentSelectAtOptions) => void) | null = null;
let listKeyboardFinalize: ((idx: number) => void) | null = null;
let selectedRowPress: ((idx: number) => void) | null = null;

const register = <T>(set: (v: T | null) => void, get: () => T | null, fn: T) => {
  set(fn);
  return () => {
    if (get() === fn) set(null);
  };
};

export const registerWaveformZoomStep = (fn: (direction: WaveformZoomDirection) => void) => register((v) => void (zoomStep = v), () => zoomStep, fn);
export const registerWaveformSegmentSelect = (fn: (idx: number, source: SegmentSelectSource, o: SegmentSelectAtOptions) => void) =>
  register((v) => void (selectAt = v), () => selectAt, fn);

// The end of a held ↑/↓: the waveform shows the segment and the playhead moves to it.
export const registerWaveformListKeyboardFinalize = (fn: (idx: number) => void) =>
  register((v) => void (listKeyboardFinalize = v), () => listKeyboardFinalize, fn);

// A press on the selected row's text: the row becomes what Space plays.
export const registerWaveformSelectedRowPress = (fn: (idx: number) => void) =>
  register((v) => void (selectedRowPress = v), () => selectedRowPress, fn);

export function pressSelectedRowThroughWaveform(idx: number): void {
  selectedRowPress?.(idx);
}

export function finalizeWaveformListKeyboardSelection(idx: number): void {
  listKeyboardFinalize?.(idx);
}

// False when no waveform is mounted.
export function stepWaveformZoom(direction: WaveformZoomDirection): boolean {
  if (!zoomStep) return false;
  zoomStep(direction);
  return true;
}

export function selectSegmentThroughWaveform(idx: number, source: SegmentSelectSource, o: SegmentSelectAtOptions, fallback: (idx: number) => void): void {
  if (selectAt) selectAt(idx, source, o);
  else fallback(idx);
}
