// Splitting, merging, deleting and inserting segments of the open file. With the editor mounted the
// change is made in the editor document first and the list follows it; otherwise the list is changed
// directly. Either way one undo point comes first and frozen segments refuse.
import { useMemo, useRef, useState } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { roundMs } from "../services/editor/segmentList";
import {
  anyFrozen,
  buildInsertedSegment,
  describeCreateRangePolicyFailure,
  findSplitTargetIdx,
  insertPositionForStart,
  mergeListRange,
  MIN_SEGMENT_SPAN_SEC,
  removeListIndices,
  resolveCreateRangeForPolicy,
  SPLIT_NO_TARGET,
  splitRefusalText,
  splitListAt,
  STRUCTURE_FROZEN_REFUSAL,
  uniqueIndicesInList,
  type CreateRangePolicy,
  type StructureEdit,
} from "../services/editor/segmentStructureEdits";
import { segmentHasTextContent } from "../services/editor/segmentStages";
import { buildSplitPair } from "../services/editor/segmentStructureRecords";
import {
  dispatchTranscriptDeleteIndices,
  dispatchTranscriptInsertAt,
  dispatchTranscriptMergeRange,
  dispatchTranscriptSplitAtTime,
  effectiveTranscriptPrimaryIdx,
  persistTranscriptStructureFromView,
} from "../services/editor/transcriptEditorRegistry";
import { finalizeStructureChangeSelection } from "../services/editor/finalizeStructureChangeSelection";
import type { SegmentPublishApi } from "./useSegmentPublish";
import type { NeighborPatch } from "../services/waveform/segments/waveformSegmentBounds";
import { refusedWhileBusy } from "./busyEditRefusal";

export const BOUNDS_FROZEN_REFUSAL = "请先解冻语段后再调整边界";
const BOUNDS_UNCHANGED_SEC = 0.0005;
const LIVE_MIN_SPAN_SEC = 0.02;

export type SegmentStructureDeps = {
  busy: boolean;
  publish: Pick<SegmentPublishApi, "getCurrentSegmentsSnapshot" | "publishStructure">;
  pushUndo: () => void;
  setError: (text: string) => void;
  flushSegmentTextDrafts: () => void;
  selectedIdxRef: { current: number };
  // Collapses the selection to an index without scrolling.
  collapseSelectionTo: (idx: number) => void;
  // The playhead in seconds (no segment contains it while no audio is loaded).
  readPlayheadSec: () => number;
  // Moves the sticky segment playback session onto the new list after a split, merge or delete.
  remapPlayback: (playheadSec: number, segments: readonly SegmentDto[]) => void;
};

export type PendingSegmentDelete = { kind: "single"; idx: number } | { kind: "range"; lo: number; hi: number } | { kind: "indices"; indices: number[] };

export type SegmentStructureController = {
  splitAtPlayhead: (timeSec?: number) => void;
  mergeWithPrevAt: (idx: number) => void;
  mergeWithNextAt: (idx: number) => void;
  mergeSegmentRange: (lo: number, hi: number) => void;
  deleteSegmentAt: (idx: number) => void;
  deleteSegmentRange: (lo: number, hi: number) => void;
  deleteSegmentIndices: (indices: readonly number[]) => void;
  requestDeleteSegmentAt: (idx: number) => void;
  requestDeleteSelection: (lo: number, hi: number) => void;
  requestDeleteSelectedIndices: (indices: readonly number[]) => void;
  pendingDelete: PendingSegmentDelete | null;
  pendingDeleteCount: number;
  confirmDeleteSegment: () => void;
  cancelDeleteSegment: () => void;
  insertSegmentFromTimeRange: (start: number, end: number, mediaDurationSec?: number, policy?: CreateRangePolicy) => number | null;
  // New bounds of one segment (a waveform drag), with the neighbours it pushed or ate; false when refused.
  updateSegmentBounds: (idx: number, start: number, end: number, phase?: "live" | "commit", extra?: { neighborPatches?: readonly NeighborPatch[]; deleteIndices?: readonly number[] }) => boolean;
};

const rangeIndices = (lo: number, hi: number) => Array.from({ length: hi - lo + 1 }, (_, i) => lo + i);

export const pendingDeleteCount = (p: PendingSegmentDelete | null) =>
  p === null ? 0 : p.kind === "single" ? 1 : p.kind === "range" ? p.hi - p.lo + 1 : p.indices.length;

export function useSegmentStructureController(deps: SegmentStructureDeps): SegmentStructureController {
  const live = useRef(deps);
  live.current = deps;
  const [pendingDelete, setPendingDelete] = useState<PendingSegmentDelete | null>(null);

  const api = useMemo(() => {
    const d = () => live.current;
    const snapshot = () => d().publish.getCurrentSegmentsSnapshot();

    // Editor first when a view is mounted; else the list-only edit. Playback follows the new list
    // unless `remap` is off.
    // A split or merge inside the playhead's segment keeps the playhead's segment selected.
    const run = (baseline: SegmentDto[], viaEditor: () => boolean, listOnly: () => StructureEdit | null, remap = true, editedSpan: { startSec: number; endSec: number } | null = null): boolean => {
      const { pushUndo, publish, collapseSelectionTo, setError } = d();
      let published: SegmentDto[] | null = null;
      let selected: number | null = null;
      const publishStructure = (next: SegmentDto[]) => {
        published = next;
        void publish.publishStructure(next);
      };
      const select = (idx: number) => {
        selected = idx;
        collapseSelectionTo(idx);
      };
      const hooks = { pushUndo, publishStructure, onPrimaryIdx: select };
      if (viaEditor()) {
        persistTranscriptStructureFromView(baseline, hooks);
      } else {
        const edit = listOnly();
        if (!edit) return false;
        pushUndo();
        publishStructure(edit.list);
        select(Math.min(edit.primaryIdx, Math.max(0, edit.list.length - 1)));
      }
      setError("");
      if (editedSpan && published) {
        const list: SegmentDto[] = published;
        const natural = selected ?? effectiveTranscriptPrimaryIdx(d().selectedIdxRef.current);
        const idx = finalizeStructureChangeSelection({ published: list, playheadSec: d().readPlayheadSec(), editedSpan, naturalIdx: natural });
        if (idx !== natural && idx >= 0 && idx < list.length) collapseSelectionTo(idx);
      }
      if (remap && published) d().remapPlayback(d().readPlayheadSec(), published);
      return true;
    };
    const spanOf = (list: readonly SegmentDto[], lo: number, hi: number) => ({ startSec: list[lo].start_sec, endSec: list[hi].end_sec });

    const refuseFrozen = (list: readonly SegmentDto[], indices: Iterable<number>) => {
      if (!anyFrozen(list, indices)) return false;
      d().setError(STRUCTURE_FROZEN_REFUSAL);
      return true;
    };

    const mergeSegmentRange = (lo: number, hi: number) => {
      if (refusedWhileBusy(d())) return;
      const list = snapshot();
      if (!Number.isInteger(lo) || !Number.isInteger(hi) || lo < 0 || hi >= list.length || lo >= hi) return;
      if (refuseFrozen(list, rangeIndices(lo, hi))) return;
      run(list, () => dispatchTranscriptMergeRange(list, lo, hi), () => mergeListRange(list, lo, hi), true, spanOf(list, lo, hi));
    };

    const deleteSegmentIndices = (indices: readonly number[]) => {
      if (refusedWhileBusy(d())) return;
      const list = snapshot();
      const unique = uniqueIndicesInList(indices, list.length);
      if (unique.length === 0 || refuseFrozen(list, unique)) return;
      const primary = effectiveTranscriptPrimaryIdx(d().selectedIdxRef.current);
      run(list, () => dispatchTranscriptDeleteIndices(list, unique, primary), () => removeListIndices(list, new Set(unique), primary));
    };

    // Asks first when any of the segments has text.
    const requestDelete = (indices: number[], pending: PendingSegmentDelete) => {
      if (refusedWhileBusy(d())) return;
      d().flushSegmentTextDrafts();
      const list = snapshot();
      const unique = uniqueIndicesInList(indices, list.length);
      if (unique.length === 0) return;
      if (refuseFrozen(list, unique)) return;
      if (unique.some((i) => segmentHasTextContent(list, i))) setPendingDelete(pending);
      else deleteSegmentIndices(unique);
    };

    return {
      splitAtPlayhead: (timeSec?: number) => {
        if (refusedWhileBusy(d())) return;
        const raw = timeSec !== undefined && Number.isFinite(timeSec) ? timeSec : d().readPlayheadSec();
        const t = roundMs(raw);
        const list = snapshot();
        // No playhead lies in no segment.
        const idx = Number.isFinite(raw) ? findSplitTargetIdx(list, t) : -1;
        if (idx < 0) return d().setError(SPLIT_NO_TARGET);
        if (refuseFrozen(list, [idx])) return;
        if (!buildSplitPair(list[idx], t)) return d().setError(splitRefusalText(list[idx]));
        run(list, () => dispatchTranscriptSplitAtTime(list, t), () => splitListAt(list, idx, t), true, spanOf(list, idx, idx));
      },
      mergeWithPrevAt: (idx: number) => mergeSegmentRange(idx - 1, idx),
      mergeWithNextAt: (idx: number) => mergeSegmentRange(idx, idx + 1),
      mergeSegmentRange,
      deleteSegmentAt: (idx: number) => deleteSegmentIndices([idx]),
      deleteSegmentRange: (lo: number, hi: number) => (lo <= hi ? deleteSegmentIndices(rangeIndices(lo, hi)) : undefined),
      deleteSegmentIndices,
      requestDeleteSegmentAt: (idx: number) => requestDelete([idx], { kind: "single", idx }),
      requestDeleteSelection: (lo: number, hi: number) => {
        if (!Number.isInteger(lo) || !Number.isInteger(hi) || lo > hi) return;
        requestDelete(rangeIndices(lo, hi), lo === hi ? { kind: "single", idx: lo } : { kind: "range", lo, hi });
      },
      requestDeleteSelectedIndices: (indices: readonly number[]) => {
        const unique = uniqueIndicesInList(indices, snapshot().length);
        requestDelete(unique, unique.length === 1 ? { kind: "single", idx: unique[0] } : { kind: "indices", indices: unique });
      },
      insertSegmentFromTimeRange: (start: number, end: number, mediaDurationSec = 0, policy: CreateRangePolicy = "trim") => {
        const { setError } = d();
        if (refusedWhileBusy(d())) return null;
        const known = mediaDurationSec > 0;
        const clampMedia = (v: number) => (known ? Math.min(mediaDurationSec, Math.max(0, v)) : v);
        const a = clampMedia(roundMs(Math.min(start, end)));
        const b = clampMedia(roundMs(Math.max(start, end)));
        if (b - a < MIN_SEGMENT_SPAN_SEC) {
          setError(known && b <= a ? "选区超出媒体时长。" : "选区过短。");
          return null;
        }
        const list = snapshot();
        const solid = list.filter((s) => s.kind !== "placeholder");
        const fitted = resolveCreateRangeForPolicy(solid, a, b, policy);
        if (!fitted) {
          setError(describeCreateRangePolicyFailure(solid, a, b, policy));
          return null;
        }
        const range = { startSec: clampMedia(fitted.startSec), endSec: clampMedia(fitted.endSec) };
        if (range.endSec - range.startSec < MIN_SEGMENT_SPAN_SEC) {
          setError("选区超出媒体时长。");
          return null;
        }
        const at = insertPositionForStart(list, range.startSec);
        const segment = buildInsertedSegment(range);
        const ok = run(
          list,
          () => dispatchTranscriptInsertAt(list, at, segment),
          () => ({ list: [...list.slice(0, at), segment, ...list.slice(at)].map((s, i) => ({ ...s, idx: i })), primaryIdx: at }),
          false,
        );
        return ok ? at : null;
      },
      updateSegmentBounds: (...[idx, start, end, phase = "commit", extra = {}]: Parameters<SegmentStructureController["updateSegmentBounds"]>) => {
        const { setError, pushUndo, publish, collapseSelectionTo } = d();
        if (refusedWhileBusy(d())) return false;
        const list = snapshot();
        const s = list[idx];
        if (!s || !Number.isFinite(start) || !Number.isFinite(end)) return false;
        const patches = (extra.neighborPatches ?? []).filter((p) => list[p.idx]);
        const deletions = uniqueIndicesInList(extra.deleteIndices ?? [], list.length).filter((i) => i !== idx);
        if (anyFrozen(list, [idx, ...patches.map((p) => p.idx), ...deletions])) {
          if (phase !== "live") setError(BOUNDS_FROZEN_REFUSAL);
          return false;
        }
        let a = roundMs(Math.min(start, end));
        let b = roundMs(Math.max(start, end));
        if (patches.length === 0 && deletions.length === 0) {
          if (idx > 0) a = Math.max(a, list[idx - 1].end_sec);
          if (idx < list.length - 1) b = Math.min(b, list[idx + 1].start_sec);
        }
        if (b - a < (phase === "live" ? LIVE_MIN_SPAN_SEC : MIN_SEGMENT_SPAN_SEC) - 1e-9) return false;
        if (Math.abs(a - s.start_sec) <= BOUNDS_UNCHANGED_SEC && Math.abs(b - s.end_sec) <= BOUNDS_UNCHANGED_SEC && patches.length === 0 && deletions.length === 0) return false;
        d().flushSegmentTextDrafts();
        const base = snapshot();
        pushUndo();
        const removed = new Set(deletions);
        const byIdx = new Map(patches.map((p) => [p.idx, p]));
        const next = base
          .map((seg, i) => {
            if (i === idx) return { ...seg, start_sec: a, end_sec: b };
            const p = byIdx.get(i);
            return p ? { ...seg, start_sec: roundMs(p.startSec), end_sec: roundMs(p.endSec) } : seg;
          })
          .filter((_, i) => !removed.has(i))
          .map((seg, i) => ({ ...seg, idx: i }));
        publish.publishStructure(next);
        collapseSelectionTo(idx - deletions.filter((i) => i < idx).length);
        setError("");
        return true;
      },
    };
  }, []);

  return useMemo(
    () => ({
      ...api,
      pendingDelete,
      pendingDeleteCount: pendingDeleteCount(pendingDelete),
      confirmDeleteSegment: () => {
        const p = pendingDelete;
        setPendingDelete(null);
        if (!p) return;
        api.deleteSegmentIndices(p.kind === "single" ? [p.idx] : p.kind === "range" ? rangeIndices(p.lo, p.hi) : p.indices);
      },
      cancelDeleteSegment: () => setPendingDelete(null),
    }),
    [api, pendingDelete],
  );
}
