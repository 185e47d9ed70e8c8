// The one transcript editor view, reachable by every controller, and the projection of its selection.
// While no view is registered every dispatch answers false (or 0), so callers change the list alone;
// the view itself registers a handle when it mounts.
import type { SegmentDto } from "../../ipc/projectTypes";
import { createModuleStore } from "../shared/createModuleStore";

export type TranscriptSelectOptions = { shiftKey?: boolean; toggle?: boolean; reveal?: boolean; revealCentered?: boolean; source?: string };

// What the mounted view offers the controllers.
export type TranscriptEditorHandle = {
  // Calls updateSegmentText for every line whose live text differs from the baseline; the call count.
  flushTextProjection: (baseline: readonly SegmentDto[], updateSegmentText: (idx: number, text: string) => void) => number;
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
