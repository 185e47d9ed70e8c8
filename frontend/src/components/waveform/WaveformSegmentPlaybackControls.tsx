// The selected segment's play and loop buttons on the waveform, kept over the segment's visible
// part by direct style writes on every tier frame.
import { useEffect, useRef } from "react";
import { setCspLayoutRules } from "../../utils/cspElementLayout";
import { subscribeTierScrollFrame } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { timeToTimelinePx } from "../../services/waveform/viewport/waveformProjection";

// Below this visible width only the play button is shown.
const LOOP_MIN_WIDTH_PX = 64;
// Room kept free above the tier's horizontal scrollbar. Overlay scrollbars (the window's web view)
// take no layout room but are drawn over the tier's bottom edge, so at least that much is kept.
const SCROLLBAR_CLEARANCE_PX = 8;
const OVERLAY_SCROLLBAR_PX = 10;

// The buttons' distance from the tier's bottom edge, given the height the scrollbar takes.
export const segmentControlsBottomPx = (rulerBandHeightPx: number, scrollbarPx: number) =>
  rulerBandHeightPx + Math.max(scrollbarPx, OVERLAY_SCROLLBAR_PX) + SCROLLBAR_CLEARANCE_PX;

export type SegmentControlsLayout = { visible: boolean; leftPx: number; widthPx: number; showLoop: boolean };

export function resolveSegmentControlsLayout(o: { startSec: number; endSec: number; timelineWidthPx: number; durationSec: number; scrollLeftPx: number; viewportWidthPx: number }): SegmentControlsLayout {
  const x0 = timeToTimelinePx(o.startSec, o.timelineWidthPx, o.durationSec) - o.scrollLeftPx;
  const x1 = timeToTimelinePx(o.endSec, o.timelineWidthPx, o.durationSec) - o.scrollLeftPx;
  const left = Math.max(0, x0);
  const right = Math.min(o.viewportWidthPx, x1);
  const width = right - left;
  const round = (x: number) => Math.round(x * 1000) / 1000;
  return { visible: width > 0, leftPx: round(left), widthPx: round(width), showLoop: width >= LOOP_MIN_WIDTH_PX };
}

export type WaveformSegmentPlaybackControlsProps = {
  disabled?: boolean;
  segment: { start_sec: number; end_sec: number } | null;
  rulerBandHeightPx: number;
  isPlaying: boolean;
  timelineWidthPx: number;
  durationSec: number;
  tierEl: HTMLElement | null;
  loop: boolean;
  onToggleLoop: () => void;
  onTogglePlay: () => void;
};

export function WaveformSegmentPlaybackControls(props: WaveformSegmentPlaybackControlsProps) {
  const ref = useRef<HTMLDivElement>(null);
  const loopRef = useRef<HTMLButtonElement>(null);
  const live = useRef(props);
  live.current = props;
  const { segment } = props;

  useEffect(() => {
    if (!segment) return;
    let last = "";
    const place = () => {
      const el = ref.current;
      const p = live.current;
      if (!el || !p.segment) return;
      const layout = resolveSegmentControlsLayout({
        startSec: Math.min(p.segment.start_sec, p.segment.end_sec),
        endSec: Math.max(p.segment.start_sec, p.segment.end_sec),
        timelineWidthPx: p.timelineWidthPx,
        durationSec: p.durationSec,
        scrollLeftPx: p.tierEl?.scrollLeft ?? 0,
        viewportWidthPx: p.tierEl?.clientWidth ?? 0,
      });
      // The tier's horizontal scrollbar (and bottom border) stays clear of the buttons.
      const scrollbarPx = p.tierEl ? Math.max(0, p.tierEl.offsetHeight - p.tierEl.clientHeight) : 0;
      const key = `${layout.visible}|${layout.leftPx}|${layout.widthPx}|${layout.showLoop}|${p.rulerBandHeightPx}|${scrollbarPx}`;
      if (key === last) return;
      last = key;
      el.hidden = !layout.visible;
      el.style.left = `${layout.leftPx}px`;
      el.style.width = `${layout.widthPx}px`;
      setCspLayoutRules(el, { bottom: segmentControlsBottomPx(p.rulerBandHeightPx, scrollbarPx) });
      if (loopRef.current) loopRef.current.hidden = !layout.showLoop;
    };
    place();
    return subscribeTierScrollFrame(place);
  }, [segment, props.timelineWidthPx, props.durationSec, props.tierEl]);

  if (!segment) return null;
  const loopLabel = props.loop ? "关闭语段循环播放" : "开启语段循环播放";
  const playLabel = props.isPlaying ? "停止语段播放" : "播本语段（至段尾）";
  const stop = (e: React.PointerEvent) => e.stopPropagation();
  return (
    <div ref={ref} className="waveform-segment-playback-controls">
      <button ref={loopRef} type="button" className={props.loop ? "waveform-segment-control is-pressed" : "waveform-segment-control"} aria-label={loopLabel} title={`${loopLabel}（Ctrl + L）`} aria-pressed={props.loop} disabled={props.disabled} onPointerDown={stop} onClick={props.onToggleLoop}>
        <svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true">
          <path d="M4 12a6 6 0 0 1 6-6h8M16 3l3 3-3 3M20 12a6 6 0 0 1-6 6H6M8 21l-3-3 3-3" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
        </svg>
      </button>
      <button type="button" className="waveform-segment-control" aria-label={playLabel} title={playLabel} disabled={props.disabled} onPointerDown={stop} onClick={props.onTogglePlay}>
        <svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true">
          <path d={props.isPlaying ? "M6 6h12v12H6z" : "M8 5v14l11-7z"} fill="currentColor" />
        </svg>
      </button>
    </div>
  );
}
