// The one transcript editor view, reachable by every controller, and the projection of its selection.
// While no view is registered every dispatch answers false (or 0), so callers change the list alone;
// the view itself registers a handle when it mounts.
import type { StateEffect } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type { SegmentDto } from "../../ipc/projectTypes";
import { createModuleStore } from "../shared/createModuleStore";
import { placedStructureField, serializeTranscriptEditorState } from "./transcript/transcriptDocModel";
import { setTranscriptFilterCriteriaEffect, setTranscriptFilterVisibleEffect } from "./transcript/transcriptFilterVisibility";
import { setTranscriptPanelHighlightEffect, type TranscriptPanelHighlight } from "./transcript/transcriptRowFields";
import { selectSegmentIndicesCommand, selectSegmentRangeCommand } from "./transcript/transcriptSelection";
import { primarySegmentIdx } from "./transcript/transcriptSelectionField";
import {
  applySegmentTextsBulkCommand,
  deleteSegmentAtCommand,
  deleteSegmentIndicesCommand,
  deleteSegmentRangeCommand,
  focusFindMatchCommand,
  insertSegmentAtCommand,
  mergeSegmentRangeCommand,
  mergeWithNextCommand,
  mergeWithPrevCommand,
  replaceSegmentCharRangeCommand,
  replaceSegmentLineTextCommand,
  splitSegmentAtMidpointCommand,
  splitSegmentAtTimeCommand,
} from "./transcript/transcriptStructure";
import { applyProjectedStructureMutation, runWithTranscriptStructureBridgeGate, type StructurePersistHooks } from "./transcript/transcriptStructurePersist";
import type { SegmentListFilterState } from "./segmentListFilter";

export type TranscriptSelectOptions = { shiftKey?: boolean; toggle?: boolean; reveal?: boolean; revealCentered?: boolean; source?: string };

// What the mounted view offers the controllers.
export type TranscriptEditorHandle = {
  view: EditorView;
  // Calls updateSegmentText for every line whose live text differs from the baseline; the call count.
  flushTextProjection: (baseline: readonly SegmentDto[], updateSegmentText: (idx: number, text: string) => void) => number;
  // The lines whose text the list does not have yet (typed, not yet handed over), with that text, in
  // order and lazily; changes nothing.
  linesAhead: (baseline: readonly SegmentDto[]) => Iterator<[number, string]>;
  isComposing: () => boolean;
  applySegments: (segments: readonly SegmentDto[], primaryIdx: number) => void;
  // False when the list length differs from the line count.
  syncMetaFromSegments: (segments: readonly SegmentDto[]) => boolean;
  select: (idx: number, options: TranscriptSelectOptions) => boolean;
  focusSegment: (idx: number) => void;
};

export type TranscriptProjectionSnapshot = {
  primaryIdx: number;
  selectedSet: ReadonlySet<number>;
  rangeAnchor: number;
  selectionVersion: number;
  metaVersion: number;
  lineCount: number;
};

let view: TranscriptEditorHandle | null = null;

export function registerTranscriptEditorView(next: TranscriptEditorHandle | null): void {
  view = next;
}

export const getTranscriptEditorView = (): TranscriptEditorHandle | null => view;

export const transcriptProjectionStore = createModuleStore<TranscriptProjectionSnapshot>(() => ({
  primaryIdx: -1,
  selectedSet: new Set(),
  rangeAnchor: 0,
  selectionVersion: 0,
  metaVersion: 0,
  lineCount: 0,
}));

export const getTranscriptProjectionSnapshot = (): TranscriptProjectionSnapshot => transcriptProjectionStore.getState();

export function effectiveTranscriptPrimaryIdx(fallback: number): number {
  const primary = getTranscriptProjectionSnapshot().primaryIdx;
  return primary >= 0 ? primary : fallback;
}

export function flushEditorTextProjection(baseline: readonly SegmentDto[], updateSegmentText: (idx: number, text: string) => void): number {
  return view ? view.flushTextProjection(baseline, updateSegmentText) : 0;
}

export const isTranscriptEditorComposing = (): boolean => view?.isComposing() ?? false;

export const editorHasTextAheadOfList = (baseline: readonly SegmentDto[]): boolean => (view ? !view.linesAhead(baseline).next().done : false);

// The list as the editor shows it: typed text not handed over yet taken in, nothing changed.
export function segmentsWithEditorText(list: readonly SegmentDto[]): SegmentDto[] {
  if (!view) return [...list];
  const out = [...list];
  const ahead = view.linesAhead(list);
  for (let next = ahead.next(); !next.done; next = ahead.next()) {
    const [idx, text] = next.value;
    out[idx] = { ...out[idx], text };
  }
  return out;
}

// Told of every change of the document's text, before the text reaches the list.
const docEditListeners = new Set<() => void>();

export function subscribeTranscriptDocEdits(listener: () => void): () => void {
  docEditListeners.add(listener);
  return () => void docEditListeners.delete(listener);
}

export function notifyTranscriptDocEdited(): void {
  for (const listener of [...docEditListeners]) listener();
}

export function dispatchTranscriptApplySegments(segments: readonly SegmentDto[], primaryIdx = 0): boolean {
  if (!view) return false;
  view.applySegments(segments, primaryIdx);
  return true;
}

export function dispatchTranscriptSyncMetaFromSegments(segments: readonly SegmentDto[]): boolean {
  return view ? view.syncMetaFromSegments(segments) : false;
}

export function dispatchTranscriptEditorSelection(idx: number, options: TranscriptSelectOptions = {}): boolean {
  return view ? view.select(idx, options) : false;
}

export function dispatchTranscriptFocusSegment(idx: number): boolean {
  if (!view) return false;
  view.focusSegment(idx);
  return true;
}

const withView = (run: (v: EditorView) => boolean): boolean => (view ? run(view.view) : false);
type Baseline = readonly SegmentDto[];

export const dispatchTranscriptEditorSelectionIndices = (indices: Iterable<number>, primaryIdx: number, o: { scrollIntoView?: boolean } = {}) =>
  withView((v) => selectSegmentIndicesCommand(v, indices, primaryIdx, o));
export const dispatchTranscriptEditorSelectionRange = (lo: number, hi: number, o: { scrollIntoView?: boolean } = {}) =>
  withView((v) => selectSegmentRangeCommand(v, lo, hi, o));

export const dispatchTranscriptSplitAtMidpoint = (baseline: Baseline, idx: number) => withView((v) => splitSegmentAtMidpointCommand(v, baseline, idx));
export const dispatchTranscriptSplitAtTime = (baseline: Baseline, timeSec: number) => withView((v) => splitSegmentAtTimeCommand(v, baseline, timeSec));
export const dispatchTranscriptMergeWithNext = (baseline: Baseline, idx: number) => withView((v) => mergeWithNextCommand(v, baseline, idx));
export const dispatchTranscriptMergeWithPrev = (baseline: Baseline, idx: number) => withView((v) => mergeWithPrevCommand(v, baseline, idx));
export const dispatchTranscriptMergeRange = (baseline: Baseline, lo: number, hi: number) => withView((v) => mergeSegmentRangeCommand(v, baseline, lo, hi));
export const dispatchTranscriptDeleteAt = (baseline: Baseline, idx: number) => withView((v) => deleteSegmentAtCommand(v, baseline, idx));
export const dispatchTranscriptDeleteRange = (baseline: Baseline, lo: number, hi: number) => withView((v) => deleteSegmentRangeCommand(v, baseline, lo, hi));
export const dispatchTranscriptDeleteIndices = (baseline: Baseline, indices: Iterable<number>, prevPrimaryIdx: number) =>
  withView((v) => deleteSegmentIndicesCommand(v, baseline, indices, prevPrimaryIdx));
export const dispatchTranscriptInsertAt = (baseline: Baseline, insertAt: number, segment: SegmentDto) =>
  withView((v) => insertSegmentAtCommand(v, baseline, insertAt, segment));

export const dispatchTranscriptReplaceLineText = (idx: number, text: string) => withView((v) => replaceSegmentLineTextCommand(v, idx, text));
export const dispatchTranscriptReplaceCharRange = (idx: number, charStart: number, findLen: number, replaceText: string) =>
  withView((v) => replaceSegmentCharRangeCommand(v, idx, charStart, findLen, replaceText));
export const dispatchTranscriptApplyTextsBulk = (updates: readonly { segmentIdx: number; text: string }[]) => withView((v) => applySegmentTextsBulkCommand(v, updates));
export const dispatchTranscriptFocusFindMatch = (idx: number, charStart?: number, charEnd?: number) => withView((v) => focusFindMatchCommand(v, idx, charStart, charEnd));

export const dispatchTranscriptPanelHighlight = (highlight: TranscriptPanelHighlight | null) =>
  withView((v) => (v.dispatch({ effects: setTranscriptPanelHighlightEffect.of(highlight) }), true));

export function dispatchTranscriptFilterVisible(visible: ReadonlySet<number> | null, criteria?: SegmentListFilterState | null): boolean {
  return withView((v) => {
    const effects: StateEffect<unknown>[] = [setTranscriptFilterVisibleEffect.of(visible)];
    if (criteria !== undefined) effects.push(setTranscriptFilterCriteriaEffect.of(criteria));
    v.dispatch({ effects });
    return true;
  });
}

// After a structure command succeeded in the editor: the list takes the document's lines.
export function persistTranscriptStructureFromView(baseline: Baseline, hooks: StructurePersistHooks): boolean {
  return withView((v) => {
    const state = v.state;
    const projection = { segments: serializeTranscriptEditorState(state), placed: state.field(placedStructureField, false) ?? null, primaryIdx: primarySegmentIdx(state) };
    runWithTranscriptStructureBridgeGate(() => applyProjectedStructureMutation(baseline, projection, hooks));
    return true;
  });
}
