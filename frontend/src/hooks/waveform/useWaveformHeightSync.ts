// Hands the editor's waveform height to the widget; the widget's next render turns the pending
// height into the applied one.
import { useEffect } from "react";
import type { WaveformWidgetLike } from "../../services/waveform/widget/waveformWidget";

export type HeightCell = { current: number | null };

export type WaveformHeightSyncInput = {
  widget: WaveformWidgetLike | null;
  container: HTMLElement | null;
  heightPx: number;
  ready: boolean;
  disabled: boolean;
  appliedHeight: HeightCell;
  pendingHeight: HeightCell;
};

export function syncWaveformWidgetHeight(i: WaveformHeightSyncInput): void {
  i.container?.classList.add("bg-transparent");
  if (!i.widget || !i.ready || i.disabled || i.heightPx === i.appliedHeight.current) return;
  i.pendingHeight.current = i.heightPx;
  try {
    i.widget.setOptions({ height: i.heightPx });
  } catch {
    i.pendingHeight.current = null;
  }
}

export function useWaveformHeightSync(i: WaveformHeightSyncInput): void {
  const { widget, container, heightPx, ready, disabled } = i;
  useEffect(() => syncWaveformWidgetHeight(i), [widget, container, heightPx, ready, disabled]); // eslint-disable-line react-hooks/exhaustive-deps
}

// After a widget render: a waiting height is now applied.
export function takeAppliedWaveformHeight(appliedHeight: HeightCell, pendingHeight: HeightCell): number | null {
  const pending = pendingHeight.current;
  if (pending === null) return null;
  pendingHeight.current = null;
  appliedHeight.current = pending;
  return pending;
}
