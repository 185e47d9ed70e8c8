// Pointer gestures on the waveform's segment overlay, apart from the view: a press on a segment
// grabs its body or an edge, a drag past 4 px moves or resizes it (snapped, pushing or eating its
// neighbours), a release commits the bounds or counts as a tap; a drag over blank waveform lassos
// segments or creates one, a tap there seeks. Cancel, a window release and blur drop the drag.
import type { SegmentTiming } from "../../editor/segmentTimeline";
import { finalizeSegmentOverlayBoundsEat, type FinalizedOverlayBounds } from "./segmentGapPolicy";
import { computeSegmentLassoOutcome } from "./segmentSelection";
import { collectSegmentSnapTargets, segmentSnapThresholdSec } from "./segmentTimeSnap";
import { timeToTimelinePx } from "../viewport/waveformProjection";
import { clampSegmentTimeBounds, roundSec3, type NeighborPatch, type SecBounds, type SegmentOverlayDraft } from "./waveformSegmentBounds";
import { resolveSegmentGrabMode, resolveSegmentIndexAtWaveformPointer, segmentHitBoxAt, type SegmentGrabMode } from "./waveformSegmentHitGeometry";
import { selectPackableSegments, WAVEFORM_SEGMENT_MIN_SPAN_SEC } from "./waveformSegmentPackable";
import { resolveCreateRangeForPolicy, type CreateRangePolicy } from "../../editor/segmentStructureEdits";

export const WAVEFORM_OVERLAY_DRAG_MOVE_THRESHOLD_PX = 4;
export const WAVEFORM_OVERLAY_SUPPRESS_CLICK_MS = 700;
const UNCHANGED_TOLERANCE_SEC = 0.0005;

export type OverlayPointer = { pointerId: number; clientX: number; button: number; shiftKey: boolean; altKey: boolean; metaKey: boolean; ctrlKey: boolean };

export type OverlayModel = {
  disabled: boolean;
  segments: readonly SegmentTiming[];
  durationSec: number;
  timelineWidthPx: number;
  layoutHeightPx: number;
  primaryIdx: number;
  playheadSec: number;
  createEnabled: boolean;
  visibleIndexSet: ReadonlySet<number> | null;
};

export type SelectionGestureUp = { idx: number; pointerTimeSec: number; selectedIdxAtPointerDown: number; viewportSyncedOnDown: boolean; sessionId: string };

export type OverlayActions = {
  timeAtClientX: (clientX: number) => number;
  selectGestureDown: (idx: number, sessionId: string) => boolean;
  selectGestureUp: (g: SelectionGestureUp) => void;
  selectWithModifiers: (idx: number, o: { shiftKey: boolean; toggle: boolean }) => void;
  selectIndices: (indices: number[], primaryIdx: number) => void;
  selectedIndices: () => number[];
  focusShell: () => void;
  commitBounds: (idx: number, startSec: number, endSec: number, extra?: { neighborPatches?: NeighborPatch[]; deleteIndices?: number[] }) => void;
  createRange: (startSec: number, endSec: number, policy: CreateRangePolicy) => void;
  playSegment: (idx: number, fromSec: number) => void;
  seekBlank: (timeSec: number) => void;
  suppressFollow: () => void;
  isMultiSelectActive: () => boolean;
  clearMultiSelection: () => void;
  showDraft: (draft: SegmentOverlayDraft | null) => void;
  showCreatePreview: (range: SecBounds | null) => void;
  now: () => number;
};

export type OverlayInteractionKind = "idle" | "pendingTap" | "draggingEdit" | "lasso" | "cancelled" | "committed";

type DragState = {
  mode: SegmentGrabMode | "lasso";
  pointerId: number;
  segmentIdx: number;
  anchorTimeSec: number;
  anchorClientX: number;
  initialStartSec: number;
  initialEndSec: number;
  moved: boolean;
  selectedIdxAtPointerDown: number;
  viewportSyncedOnDown: boolean;
  sessionId: string;
  blankSeekedOnDown: boolean;
  baseIndices: number[];
  lastFinalized: FinalizedOverlayBounds | null;
};

type TapGesture = { segmentIdx: number; selectedIdxAtPointerDown: number; viewportSyncedOnDown: boolean; sessionId: string };

let sessionCounter = 0;
const nextSessionId = () => `wfseg-${++sessionCounter}`;

const toggleKey = (p: OverlayPointer) => p.metaKey || p.ctrlKey;

export function createOverlayPolicy(p: Pick<OverlayPointer, "altKey" | "shiftKey">): CreateRangePolicy {
  if (p.altKey && p.shiftKey) return "reject";
  return p.shiftKey ? "allow" : "trim";
}

export function createWaveformSegmentOverlayController(read: () => OverlayModel, a: OverlayActions) {
  let drag: DragState | null = null;
  let kind: OverlayInteractionKind = "idle";
  let tap: TapGesture | null = null;
  let suppressClicksUntil = 0;

  const suppressClicks = () => void (suppressClicksUntil = a.now() + WAVEFORM_OVERLAY_SUPPRESS_CLICK_MS);
  const limitOf = (m: OverlayModel, hi: number) => (m.durationSec > 0 ? m.durationSec : hi);

  const finalize = (m: OverlayModel, d: DragState, bounds: SecBounds, snapOn: boolean) =>
    finalizeSegmentOverlayBoundsEat({
      bounds,
      mode: d.mode as SegmentGrabMode,
      activeIdx: d.segmentIdx,
      segments: m.segments,
      snapTargets: collectSegmentSnapTargets(m.segments, { durationSec: m.durationSec, playheadSec: m.playheadSec, excludeIdx: d.segmentIdx }),
      snapThresholdSec: segmentSnapThresholdSec(m.timelineWidthPx, m.durationSec),
      snapEnabled: snapOn,
      durationSec: m.durationSec,
    });

  const rawBounds = (m: OverlayModel, d: DragState, t: number): SecBounds => {
    const delta = t - d.anchorTimeSec;
    let s = d.initialStartSec;
    let e = d.initialEndSec;
    if (d.mode === "move") {
      const span = Math.max(WAVEFORM_SEGMENT_MIN_SPAN_SEC, e - s);
      s += delta;
      e = s + span;
    } else if (d.mode === "resize-start") s += delta;
    else e += delta;
    return clampSegmentTimeBounds(s, e, limitOf(m, Math.max(s, e)));
  };

  const snappedLasso = (m: OverlayModel, t0: number, t1: number, snapOn: boolean): SecBounds => {
    const lo = Math.min(t0, t1);
    const hi = Math.max(t0, t1);
    if (!snapOn) return clampSegmentTimeBounds(lo, hi, limitOf(m, hi));
    const targets = collectSegmentSnapTargets(m.segments, { durationSec: m.durationSec, playheadSec: m.playheadSec });
    const th = segmentSnapThresholdSec(m.timelineWidthPx, m.durationSec);
    const snap = (t: number) => {
      let best = t;
      let bestD = th;
      for (const x of targets) if (Math.abs(x - t) < bestD) [best, bestD] = [x, Math.abs(x - t)];
      return roundSec3(best);
    };
    return clampSegmentTimeBounds(snap(lo), snap(hi), limitOf(m, hi));
  };

  const endDraft = () => a.showDraft(null);

  function pressSegment(idx: number, p: OverlayPointer): boolean {
    const m = read();
    if (m.disabled || p.button !== 0 || !m.segments[idx]) return false;
    if (m.visibleIndexSet && !m.visibleIndexSet.has(idx)) return false;
    const t = a.timeAtClientX(p.clientX);
    const s = m.segments[idx];
    const geometric = m.timelineWidthPx > 0 && m.durationSec > 0;
    const mode = geometric ? resolveSegmentGrabMode(timeToTimelinePx(t, m.timelineWidthPx, m.durationSec), segmentHitBoxAt(m.segments, idx, m.timelineWidthPx, m.durationSec)) : "move";
    const sessionId = nextSessionId();
    drag = {
      mode,
      pointerId: p.pointerId,
      segmentIdx: idx,
      anchorTimeSec: t,
      anchorClientX: p.clientX,
      initialStartSec: s.start_sec,
      initialEndSec: s.end_sec,
      moved: false,
      selectedIdxAtPointerDown: m.primaryIdx,
      viewportSyncedOnDown: false,
      sessionId,
      blankSeekedOnDown: false,
      baseIndices: [],
      lastFinalized: null,
    };
    kind = "pendingTap";
    if (mode === "move" && !p.shiftKey && !toggleKey(p)) drag.viewportSyncedOnDown = a.selectGestureDown(idx, sessionId);
    tap = { segmentIdx: idx, selectedIdxAtPointerDown: m.primaryIdx, viewportSyncedOnDown: drag.viewportSyncedOnDown, sessionId };
    a.showDraft({ idx, startSec: s.start_sec, endSec: s.end_sec, neighborPatches: [], pendingDeleteIndices: [] });
    return true;
  }

  // A press on the shell: a segment when the hit test finds one, else a lasso (or a plain seek).
  function pressBlank(p: OverlayPointer, localY: number): "segment" | "lasso" | "seek" | null {
    const m = read();
    if (m.disabled || p.button !== 0) return null;
    const t = a.timeAtClientX(p.clientX);
    const hit = resolveSegmentIndexAtWaveformPointer({
      pointerTimeSec: t,
      localY,
      layoutHeightPx: m.layoutHeightPx,
      segments: m.segments,
      durationSec: m.durationSec,
      timelineWidthPx: m.timelineWidthPx,
      primaryIdx: m.primaryIdx,
      visibleIndexSet: m.visibleIndexSet,
    });
    if (hit >= 0) return pressSegment(hit, p) ? "segment" : null;
    const plain = !p.shiftKey && !toggleKey(p);
    const seek = () => {
      a.focusShell();
      a.suppressFollow();
      a.seekBlank(t);
    };
    if (!m.createEnabled) {
      seek();
      return "seek";
    }
    drag = {
      mode: "lasso",
      pointerId: p.pointerId,
      segmentIdx: -1,
      anchorTimeSec: t,
      anchorClientX: p.clientX,
      initialStartSec: t,
      initialEndSec: t,
      moved: false,
      selectedIdxAtPointerDown: m.primaryIdx,
      viewportSyncedOnDown: false,
      sessionId: nextSessionId(),
      blankSeekedOnDown: plain,
      baseIndices: p.shiftKey ? a.selectedIndices() : [],
      lastFinalized: null,
    };
    kind = "lasso";
    if (plain) seek();
    return "lasso";
  }

  function move(p: OverlayPointer): void {
    const d = drag;
    if (!d || p.pointerId !== d.pointerId) return;
    if (!d.moved) {
      if (Math.abs(p.clientX - d.anchorClientX) <= WAVEFORM_OVERLAY_DRAG_MOVE_THRESHOLD_PX) return;
      d.moved = true;
      if (kind === "pendingTap") kind = "draggingEdit";
    }
    const m = read();
    const t = a.timeAtClientX(p.clientX);
    if (d.mode === "lasso") {
      a.showCreatePreview(snappedLasso(m, d.anchorTimeSec, t, !p.altKey));
      return;
    }
    const raw = rawBounds(m, d, t);
    const fin = finalize(m, d, raw, !p.altKey);
    if (fin) {
      d.lastFinalized = fin;
      a.showDraft({ idx: d.segmentIdx, ...fin.active, neighborPatches: fin.neighborPatches, pendingDeleteIndices: fin.deleteIndices });
    } else a.showDraft({ idx: d.segmentIdx, ...raw, neighborPatches: [], pendingDeleteIndices: [] });
  }

  function releaseLasso(m: OverlayModel, d: DragState, p: OverlayPointer, t: number): void {
    a.showCreatePreview(null);
    const plain = !p.shiftKey && !toggleKey(p);
    const blankTap = (at: number) => {
      suppressClicks();
      a.focusShell();
      if (!plain) return;
      if (a.isMultiSelectActive()) a.clearMultiSelection();
      else if (!d.blankSeekedOnDown || at !== d.anchorTimeSec) a.seekBlank(at);
    };
    if (!d.moved) return blankTap(d.anchorTimeSec);
    const lo = Math.min(d.anchorTimeSec, t);
    const hi = Math.max(d.anchorTimeSec, t);
    const outcome = computeSegmentLassoOutcome(m.segments, lo, hi, m.durationSec, d.baseIndices, m.visibleIndexSet);
    if (outcome.hitCount > 0) {
      suppressClicks();
      a.selectIndices(outcome.indices, outcome.primaryIdx >= 0 ? outcome.primaryIdx : outcome.indices[0]);
      return;
    }
    if (hi - lo >= WAVEFORM_SEGMENT_MIN_SPAN_SEC) {
      const range = snappedLasso(m, lo, hi, !p.altKey);
      const policy = createOverlayPolicy(p);
      if (!plain) {
        suppressClicks();
        a.createRange(range.startSec, range.endSec, policy);
        return;
      }
      const fitted = resolveCreateRangeForPolicy(selectPackableSegments(m.segments, m.durationSec), range.startSec, range.endSec, policy);
      if (fitted) {
        suppressClicks();
        a.createRange(fitted.startSec, fitted.endSec, policy);
        return;
      }
    }
    blankTap(t);
  }

  function release(p: OverlayPointer): void {
    const d = drag;
    if (!d || p.pointerId !== d.pointerId) return;
    drag = null;
    kind = "committed";
    const m = read();
    const t = a.timeAtClientX(p.clientX);
    if (d.mode === "lasso") return releaseLasso(m, d, p, t);
    const fin = d.lastFinalized ?? finalize(m, d, rawBounds(m, d, t), !p.altKey);
    endDraft();
    if (!fin) return;
    const again = finalize(m, d, fin.active, false) ?? fin;
    const unchanged =
      Math.abs(again.active.startSec - d.initialStartSec) <= UNCHANGED_TOLERANCE_SEC &&
      Math.abs(again.active.endSec - d.initialEndSec) <= UNCHANGED_TOLERANCE_SEC &&
      again.neighborPatches.length === 0 &&
      again.deleteIndices.length === 0;
    if (!d.moved || unchanged) {
      if (p.shiftKey || toggleKey(p)) {
        suppressClicks();
        a.selectWithModifiers(d.segmentIdx, { shiftKey: p.shiftKey, toggle: !p.shiftKey && toggleKey(p) });
        a.focusShell();
        return;
      }
      suppressClicks();
      tap = null;
      a.selectGestureUp({
        idx: d.segmentIdx,
        pointerTimeSec: d.moved ? t : d.anchorTimeSec,
        selectedIdxAtPointerDown: d.selectedIdxAtPointerDown,
        viewportSyncedOnDown: d.viewportSyncedOnDown,
        sessionId: d.sessionId,
      });
      return;
    }
    suppressClicks();
    const extra = again.neighborPatches.length > 0 || again.deleteIndices.length > 0 ? { neighborPatches: again.neighborPatches, deleteIndices: again.deleteIndices } : undefined;
    a.commitBounds(d.segmentIdx, again.active.startSec, again.active.endSec, extra);
  }

  function click(idx: number, p: OverlayPointer): void {
    const m = read();
    if (m.disabled || drag || a.now() < suppressClicksUntil) return;
    if (p.shiftKey || toggleKey(p)) return a.selectWithModifiers(idx, { shiftKey: p.shiftKey, toggle: !p.shiftKey });
    const g = tap && tap.segmentIdx === idx ? tap : null;
    tap = null;
    a.selectGestureUp({
      idx,
      pointerTimeSec: a.timeAtClientX(p.clientX),
      selectedIdxAtPointerDown: g ? g.selectedIdxAtPointerDown : m.primaryIdx,
      viewportSyncedOnDown: g?.viewportSyncedOnDown ?? false,
      sessionId: g?.sessionId ?? "",
    });
  }

  function doubleClick(idx: number, p: OverlayPointer): void {
    const m = read();
    if (m.disabled || !m.segments[idx]) return;
    suppressClicks();
    if (idx !== m.primaryIdx) a.selectWithModifiers(idx, { shiftKey: false, toggle: false });
    else a.focusShell();
    a.playSegment(idx, a.timeAtClientX(p.clientX));
  }

  // Pointer cancel, a release the overlay missed, or a lost window focus; a no-op after a release.
  function cancel(pointerId?: number): boolean {
    if (!drag || (pointerId !== undefined && pointerId !== drag.pointerId)) return false;
    drag = null;
    kind = "cancelled";
    suppressClicks();
    a.showCreatePreview(null);
    endDraft();
    return true;
  }

  return {
    pressSegment,
    pressBlank,
    move,
    release,
    click,
    doubleClick,
    cancel,
    interaction: (): OverlayInteractionKind => kind,
    dragging: () => drag !== null,
    draftIdx: () => (drag && drag.mode !== "lasso" ? drag.segmentIdx : -1),
  };
}

export type WaveformSegmentOverlayController = ReturnType<typeof createWaveformSegmentOverlayController>;
