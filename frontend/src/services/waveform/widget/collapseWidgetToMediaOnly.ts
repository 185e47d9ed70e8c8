// Keeps the waveform widget a host of media and time only: one stub column across a parent-sized
// surface instead of a timeline-wide canvas stack; the visible waveform is drawn elsewhere.
import type { WaveformWidgetLike } from "./waveformWidget";

export const buildWidgetMediaOnlyStubPeaks = (): Float32Array[] => [new Float32Array([0, 0])];

export const isWidgetMediaOnlyCollapsed = (widget: WaveformWidgetLike) =>
  widget.options.minPxPerSec === 0 && widget.options.fillParent === true;

export function collapseWidgetToMediaOnly(widget: WaveformWidgetLike): boolean {
  try {
    const duration = widget.getDuration();
    if (!(Number.isFinite(duration) && duration > 0) || isWidgetMediaOnlyCollapsed(widget)) return false;
    widget.setOptions({ peaks: buildWidgetMediaOnlyStubPeaks(), duration, minPxPerSec: 0, fillParent: true });
    return true;
  } catch {
    return false;
  }
}
