// The segment overlay of the waveform: the selected segments (and the one being dragged) as
// elements with edge handles over the band canvas, the lasso preview box, and every pointer
// gesture on the timeline (segment presses and drags, blank-waveform lassos and taps).
import { memo, useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type MouseEvent as ReactMouseEvent } from "react";
import type { SegmentTiming } from "../../services/editor/segmentTimeline";
import { transcriptProjectionStore } from "../../services/editor/transcriptEditorRegistry";
import { useModuleStore } from "../../services/shared/createModuleStore";
import { waveformOverlayDraftStore } from "../../services/waveform/waveformOverlayDraftStore";
import {
  createWaveformSegmentOverlayController,
  type OverlayActions,
  type OverlayModel,
  type OverlayPointer,
} from "../../services/waveform/segments/waveformSegmentOverlayGestures";
import { resolveWaveformSelectionChromeView, resolveWaveformSelectionRenderProjection } from "../../services/waveform/segments/waveformSelectionRenderProjection";
import { clearCspLayoutRules, setCspLayoutRules } from "../../utils/cspElementLayout";
import { requestWaveformSegmentBandPaint } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { timeToTimelinePx } from "../../services/waveform/viewport/waveformProjection";
import { resolveSegmentBoundsAt, segmentOverlayGeometry, type SecBounds, type SegmentOverlayDraft } from "../../services/waveform/segments/waveformSegmentBounds";

const DRAFT_LAYOUT_OWNER = "waveform-segment-draft-layout";

export type WaveformSegmentOverlayActions = Omit<OverlayActions, "showDraft" | "showCreatePreview" | "now">;

export type WaveformSegmentOverlayProps = {
  segments: readonly SegmentTiming[];
  durationSec: number;
  timelineWidthPx: number;
  layoutHeightPx: number;
  disabled: boolean;
  hostSelectedIdx: number;
  createEnabled: boolean;
  visibleIndexSet: ReadonlySet<number> | null;
  readPlayheadSec: () => number;
  actions: WaveformSegmentOverlayActions;
};

const toPointer = (e: ReactPointerEvent | ReactMouseEvent | PointerEvent): OverlayPointer => ({
  pointerId: "pointerId" in e ? e.pointerId : 1,
  clientX: e.clientX,
  button: e.button,
  shiftKey: e.shiftKey,
  altKey: e.altKey,
  metaKey: e.metaKey,
  ctrlKey: e.ctrlKey,
});

type RegionProps = {
  idx: number;
  bounds: SecBounds | null;
  timelineWidthPx: number;
  durationSec: number;
  heightPx: number;
  selected: boolean;
  inSelection: boolean;
  multiSelect: boolean;
  frozen: boolean;
  lowConfidence: boolean;
  handles: boolean;
  visualOnly: boolean;
  onPointerDown: (idx: number, e: ReactPointerEvent<HTMLElement>) => void;
  onClick: (idx: number, e: ReactMouseEvent<HTMLElement>) => void;
  onDoubleClick: (idx: number, e: ReactMouseEvent<HTMLElement>) => void;
};

const WaveformSegmentRegionItem = memo(function WaveformSegmentRegionItem(p: RegionProps) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (!p.bounds) {
      setCspLayoutRules(el, { display: "none" }, DRAFT_LAYOUT_OWNER);
      return;
    }
    const g = segmentOverlayGeometry(p.bounds.startSec, p.bounds.endSec, p.timelineWidthPx, p.durationSec, p.heightPx);
    setCspLayoutRules(el, { left: g.leftPx, width: g.widthPx, height: g.heightPx, display: "block" }, DRAFT_LAYOUT_OWNER);
  }, [p.bounds, p.timelineWidthPx, p.durationSec, p.heightPx]);
  useEffect(() => {
    const el = ref.current;
    return () => {
      if (el) clearCspLayoutRules(el);
    };
  }, []);
  const cls = ["waveform-segment-region"];
  if (p.lowConfidence) cls.push("waveform-segment-region-low-confidence");
  if (p.frozen) cls.push("waveform-segment-region-frozen");
  if (p.selected) cls.push("waveform-segment-region-selected");
  if (p.inSelection) cls.push("waveform-segment-region-in-selection");
  if (p.multiSelect) cls.push("waveform-segment-region-multi");
  if (p.visualOnly) cls.push("pointer-events-none");
  return (
    <div
      ref={ref}
      className={cls.join(" ")}
      data-waveform-segment=""
      data-segment-idx={p.idx}
      onPointerDown={p.visualOnly ? undefined : (e) => p.onPointerDown(p.idx, e)}
      onClick={p.visualOnly ? undefined : (e) => p.onClick(p.idx, e)}
      onDoubleClick={p.visualOnly ? undefined : (e) => p.onDoubleClick(p.idx, e)}
    >
      {p.handles ? (
        <>
          <span className="waveform-segment-handle waveform-segment-handle-start" />
          <span className="waveform-segment-handle waveform-segment-handle-end" />
        </>
      ) : null}
    </div>
  );
});

export function WaveformSegmentOverlay(p: WaveformSegmentOverlayProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const previewRef = useRef<HTMLDivElement>(null);
  const [draft, setDraft] = useState<SegmentOverlayDraft | null>(null);
  const projection = useModuleStore(transcriptProjectionStore);
  const live = useRef(p);
  live.current = p;

  const showCreatePreview = useCallback((range: SecBounds | null) => {
    const el = previewRef.current;
    if (!el) return;
    const { timelineWidthPx, durationSec } = live.current;
    if (!range) return setCspLayoutRules(el, { display: "none" }, DRAFT_LAYOUT_OWNER);
    const left = Math.max(0, timeToTimelinePx(range.startSec, timelineWidthPx, durationSec));
    const width = Math.max(2, timeToTimelinePx(range.endSec, timelineWidthPx, durationSec) - left);
    setCspLayoutRules(el, { display: "block", left, width }, DRAFT_LAYOUT_OWNER);
  }, []);

  const controller = useMemo(
    () =>
      createWaveformSegmentOverlayController(
        (): OverlayModel => {
          const q = live.current;
          const pr = transcriptProjectionStore.getState();
          return {
            disabled: q.disabled,
            segments: q.segments,
            durationSec: q.durationSec,
            timelineWidthPx: q.timelineWidthPx,
            layoutHeightPx: q.layoutHeightPx,
            primaryIdx: pr.primaryIdx >= 0 ? pr.primaryIdx : q.hostSelectedIdx,
            playheadSec: q.readPlayheadSec(),
            createEnabled: q.createEnabled,
            visibleIndexSet: q.visibleIndexSet,
          };
        },
        {
          timeAtClientX: (x) => live.current.actions.timeAtClientX(x),
          selectGestureDown: (idx, s) => live.current.actions.selectGestureDown(idx, s),
          selectGestureUp: (g) => live.current.actions.selectGestureUp(g),
          selectWithModifiers: (idx, o) => live.current.actions.selectWithModifiers(idx, o),
          selectIndices: (indices, primary) => live.current.actions.selectIndices(indices, primary),
          selectedIndices: () => live.current.actions.selectedIndices(),
          focusShell: () => live.current.actions.focusShell(),
          commitBounds: (idx, s, e, extra) => live.current.actions.commitBounds(idx, s, e, extra),
          createRange: (s, e, policy) => live.current.actions.createRange(s, e, policy),
          playSegment: (idx, t) => live.current.actions.playSegment(idx, t),
          seekBlank: (t) => live.current.actions.seekBlank(t),
          suppressFollow: () => live.current.actions.suppressFollow(),
          isMultiSelectActive: () => live.current.actions.isMultiSelectActive(),
          clearMultiSelection: () => live.current.actions.clearMultiSelection(),
          showDraft: (d) => {
            setDraft(d);
            waveformOverlayDraftStore.setState({ draft: d });
            requestWaveformSegmentBandPaint({ force: true });
          },
          showCreatePreview,
          now: () => performance.now(),
        },
      ),
    [showCreatePreview],
  );

  useEffect(() => {
    showCreatePreview(null);
    return () => waveformOverlayDraftStore.setState({ draft: null });
  }, [showCreatePreview]);

  // A release or cancel the overlay missed, and a lost window focus, end the drag.
  useEffect(() => {
    const onUp = (e: PointerEvent) => void controller.cancel(e.pointerId);
    const onBlur = () => void controller.cancel();
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
      window.removeEventListener("blur", onBlur);
    };
  }, [controller]);

  const capture = (e: ReactPointerEvent<HTMLElement>) => {
    try {
      rootRef.current?.setPointerCapture(e.pointerId);
    } catch {
      // A pointer the page no longer tracks.
    }
  };
  const onSegmentPointerDown = useCallback(
    (idx: number, e: ReactPointerEvent<HTMLElement>) => {
      if (e.button !== 0) return;
      e.stopPropagation();
      e.preventDefault();
      if (controller.pressSegment(idx, toPointer(e))) capture(e);
    },
    [controller],
  );
  const onSegmentClick = useCallback((idx: number, e: ReactMouseEvent<HTMLElement>) => controller.click(idx, toPointer(e)), [controller]);
  const onSegmentDoubleClick = useCallback((idx: number, e: ReactMouseEvent<HTMLElement>) => controller.doubleClick(idx, toPointer(e)), [controller]);
  const onRootPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const top = rootRef.current?.getBoundingClientRect().top ?? 0;
    const kind = controller.pressBlank(toPointer(e), e.clientY - top);
    if (kind === "segment" || kind === "lasso") capture(e);
  };
  const endPointer = (e: ReactPointerEvent<HTMLDivElement>, cancel: boolean) => {
    if (cancel) controller.cancel(e.pointerId);
    else controller.release(toPointer(e));
    try {
      rootRef.current?.releasePointerCapture(e.pointerId);
    } catch {
      // Already released.
    }
  };

  const view = resolveWaveformSelectionChromeView(projection, p.hostSelectedIdx, p.segments.length);
  const draftIdx = draft?.idx ?? -1;
  const render = resolveWaveformSelectionRenderProjection(p.segments.length, view, draftIdx);
  const indices = [...render.overlayInteractiveIndices];
  for (const i of [...(draft?.neighborPatches.map((n) => n.idx) ?? []), ...(draft?.pendingDeleteIndices ?? [])]) if (!indices.includes(i)) indices.push(i);
  const multiSelect = view.selectedIndices.size > 1 || view.selectionCount > 1;
  const filterHidesPrimary = p.visibleIndexSet !== null && view.selectedIdx >= 0 && !p.visibleIndexSet.has(view.selectedIdx);

  // Once the elements exist, the canvas leaves their bands to them.
  useEffect(() => requestWaveformSegmentBandPaint(), [indices.join(","), draftIdx]);

  return (
    <div
      ref={rootRef}
      className="waveform-segment-overlay"
      draggable={false}
      onDragStart={(e) => e.preventDefault()}
      onPointerDown={onRootPointerDown}
      onPointerMove={(e) => controller.move(toPointer(e))}
      onPointerUp={(e) => endPointer(e, false)}
      onPointerCancel={(e) => endPointer(e, true)}
    >
      {indices.map((idx) => {
        const s = p.segments[idx];
        if (!s) return null;
        const selected = idx === view.selectedIdx;
        const inSelection = !selected && multiSelect && (view.selectedIndices.size > 0 ? view.selectedIndices.has(idx) : idx >= view.selectionLo && idx <= view.selectionHi);
        const visualOnly = filterHidesPrimary && p.visibleIndexSet !== null && !p.visibleIndexSet.has(idx);
        return (
          <WaveformSegmentRegionItem
            key={s.uid ? `${s.uid}#${idx}` : `seg-${idx}`}
            idx={idx}
            bounds={resolveSegmentBoundsAt(p.segments, idx, draft)}
            timelineWidthPx={p.timelineWidthPx}
            durationSec={p.durationSec}
            heightPx={p.layoutHeightPx}
            selected={selected}
            inSelection={inSelection}
            multiSelect={multiSelect}
            frozen={Boolean(s.frozen)}
            lowConfidence={Boolean(s.low_confidence)}
            handles={!visualOnly && !s.frozen && (selected || idx === draftIdx)}
            visualOnly={visualOnly}
            onPointerDown={onSegmentPointerDown}
            onClick={onSegmentClick}
            onDoubleClick={onSegmentDoubleClick}
          />
        );
      })}
      <div ref={previewRef} className="waveform-segment-create-preview" aria-hidden="true" />
    </div>
  );
}
