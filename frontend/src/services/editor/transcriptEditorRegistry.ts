// The one transcript editor view, reachable by every controller, and the projection of its selection.
// While no view is registered every dispatch answers false (or 0), so callers change the list alone;
// the view itself registers a handle when it mounts, with the editor's commands: this module holds
// none of the editor's code, so the controllers load without it.
import type { EditorView } from "@codemirror/view";
import type { SegmentDto } from "../../ipc/projectTypes";
import { createModuleStore } from "../shared/createModuleStore";
import type { SegmentListFilterState } from "./segmentListFilter";
import type { TranscriptPanelHighlight } from "./transcript/transcriptRowFields";
import type { StructurePersistHooks } from "./transcript/transcriptStructurePersist";
import type { TranscriptViewCommands } from "./transcript/transcriptViewCommands";

export type TranscriptSelectOptions = { shiftKey?: boolean; toggle?: boolean; reveal?: boolean; revealCentered?: boolean; source?: string };

// What the mounted view offers the controllers.
export type TranscriptEditorHandle = {
  view: EditorView;
  // The editor's commands, which come with its script.
  commands: TranscriptViewCommands;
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

type Commands = TranscriptViewCommands;
type Baseline = readonly SegmentDto[];
const withView = (run: (c: Commands, v: EditorView) => boolean): boolean => (view ? run(view.commands, view.view) : false);

export const dispatchTranscriptEditorSelectionIndices = (indices: Iterable<number>, primaryIdx: number, o: { scrollIntoView?: boolean } = {}) =>
  withView((c, v) => c.selectIndices(v, indices, primaryIdx, o));
export const dispatchTranscriptEditorSelectionRange = (lo: number, hi: number, o: { scrollIntoView?: boolean } = {}) =>
  withView((c, v) => c.selectRange(v, lo, hi, o));

export const dispatchTranscriptSplitAtMidpoint = (baseline: Baseline, idx: number) => withView((c, v) => c.splitAtMidpoint(v, baseline, idx));
export const dispatchTranscriptSplitAtTime = (baseline: Baseline, timeSec: number) => withView((c, v) => c.splitAtTime(v, baseline, timeSec));
export const dispatchTranscriptMergeWithNext = (baseline: Baseline, idx: number) => withView((c, v) => c.mergeWithNext(v, baseline, idx));
export const dispatchTranscriptMergeWithPrev = (baseline: Baseline, idx: number) => withView((c, v) => c.mergeWithPrev(v, baseline, idx));
export const dispatchTranscriptMergeRange = (baseline: Baseline, lo: number, hi: number) => withView((c, v) => c.mergeRange(v, baseline, lo, hi));
export const dispatchTranscriptDeleteAt = (baseline: Baseline, idx: number) => withView((c, v) => c.deleteAt(v, baseline, idx));
export const dispatchTranscriptDeleteRange = (baseline: Baseline, lo: number, hi: number) => withView((c, v) => c.deleteRange(v, baseline, lo, hi));
export const dispatchTranscriptDeleteIndices = (baseline: Baseline, indices: Iterable<number>, prevPrimaryIdx: number) =>
  withView((c, v) => c.deleteIndices(v, baseline, indices, prevPrimaryIdx));
export const dispatchTranscriptInsertAt = (baseline: Baseline, insertAt: number, segment: SegmentDto) =>
  withView((c, v) => c.insertAt(v, baseline, insertAt, segment));

export const dispatchTranscriptReplaceLineText = (idx: number, text: string) => withView((c, v) => c.replaceLineText(v, idx, text));
export const dispatchTranscriptReplaceCharRange = (idx: number, charStart: number, findLen: number, replaceText: string) =>
  withView((c, v) => c.replaceCharRange(v, idx, charStart, findLen, replaceText));
export const dispatchTranscriptApplyTextsBulk = (updates: readonly { segmentIdx: number; text: string }[]) => withView((c, v) => c.applyTextsBulk(v, updates));
export const dispatchTranscriptFocusFindMatch = (idx: number, charStart?: number, charEnd?: number) => withView((c, v) => c.focusFindMatch(v, idx, charStart, charEnd));

export const dispatchTranscriptPanelHighlight = (highlight: TranscriptPanelHighlight | null) => withView((c, v) => c.panelHighlight(v, highlight));

export const dispatchTranscriptFilterVisible = (visible: ReadonlySet<number> | null, criteria?: SegmentListFilterState | null): boolean =>
  withView((c, v) => c.filterVisible(v, visible, criteria));

// After a structure command succeeded in the editor: the list takes the document's lines.
export const persistTranscriptStructureFromView = (baseline: Baseline, hooks: StructurePersistHooks): boolean => withView((c, v) => c.persistStructure(v, baseline, hooks));

// The editor's selected text; empty while no view is mounted.
export const readTranscriptEditorSelectedText = (): string => (view ? view.commands.selectedText(view.view) : "");
