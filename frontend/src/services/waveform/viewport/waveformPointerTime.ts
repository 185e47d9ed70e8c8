// Media time under a pointer on the waveform, through the effective scroll so a click during
// centre-follow playback lands on the time drawn under it.
import { timelinePxToTime } from "./waveformProjection";
import { resolveTierViewportMetricsDuringScrollFrame, type TierScrollLayoutMetrics, type TierScrollLiveRefs } from "./waveformViewport";

export function resolveWaveformPointerTimeSecFromClientX(
  clientX: number,
  tierScrollEl: HTMLElement | null,
  tierScrollLive: TierScrollLiveRefs | null,
  tierScrollLayout: TierScrollLayoutMetrics | null,
  timelineWidthPx: number,
  durationSec: number,
): number {
  if (!(timelineWidthPx > 0) || !(durationSec > 0) || !tierScrollEl) return 0;
  const { effectiveScrollLeftPx } = resolveTierViewportMetricsDuringScrollFrame(tierScrollEl, tierScrollLive, tierScrollLayout);
  return timelinePxToTime(clientX - tierScrollEl.getBoundingClientRect().left + effectiveScrollLeftPx, timelineWidthPx, durationSec);
}

export const clientXToTimelinePx = (clientX: number, containerViewportLeftPx: number) => clientX - containerViewportLeftPx;
