// Keeps viewport-fixed layers of the waveform pane at the viewport's left edge by a transform that
// follows the tier scroll (sticky positioning can paint over the editor toolbar in the web view).
import { useEffect } from "react";
import { setDirectLayoutStyle } from "../../utils/cspElementLayout";
import { subscribeTierScrollFrame } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { resolveTierScrollLeftPx, type TierScrollLayoutMetrics, type TierScrollLiveRefs } from "../../services/waveform/viewport/waveformViewport";

export type PinnedLayerRefs = ReadonlyArray<{ readonly current: HTMLElement | null }>;

export function pinWaveformLayers(layers: PinnedLayerRefs, scrollLeftPx: number): void {
  const x = Number.isFinite(scrollLeftPx) ? scrollLeftPx : 0;
  for (const layer of layers) {
    if (layer.current) setDirectLayoutStyle(layer.current, { transform: `translate3d(${x}px, 0px, 0px)` });
  }
}

export function useWaveformScrollPinnedLayers(
  layers: PinnedLayerRefs,
  tier: { readonly current: HTMLElement | null },
  live: TierScrollLiveRefs | null,
  committed: TierScrollLayoutMetrics | null,
): void {
  useEffect(() => {
    const apply = () => pinWaveformLayers(layers, resolveTierScrollLeftPx(tier.current, live, committed));
    apply();
    return subscribeTierScrollFrame(apply);
  }, [layers, tier, live, committed]);
}
