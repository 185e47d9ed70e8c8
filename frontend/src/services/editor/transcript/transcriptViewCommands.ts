// What the controllers ask of the mounted transcript view, by name. It comes with the editor's script
// and is handed over in the view's handle, so the registry (and the welcome page's script) holds none
// of the editor's code.
import type { StateEffect } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type { SegmentDto } from "../../../ipc/projectTypes";
import type { SegmentListFilterState } from "../segmentListFilter";
import { placedStructureField, serializeTranscriptEditorState } from "./transcriptDocModel";
import { setTranscriptFilterCriteriaEffect, setTranscriptFilterVisibleEffect } from "./transcriptFilterVisibility";
import { setTranscriptPanelHighlightEffect, type TranscriptPanelHighlight } from "./transcriptRowFields";
import { selectSegmentIndicesCommand, selectSegmentRangeCommand } from "./transcriptSelection";
import { primarySegmentIdx } from "./transcriptSelectionField";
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
  readTranscriptEditorSelectionText,
  replaceSegmentCharRangeCommand,
  replaceSegmentLineTextCommand,
  splitSegmentAtMidpointCommand,
  splitSegmentAtTimeCommand,
} from "./transcriptStructure";
import { applyProjectedStructureMutation, runWithTranscriptStructureBridgeGate, type StructurePersistHooks } from "./transcriptStructurePersist";

export const transcriptViewCommands = {
  selectIndices: selectSegmentIndicesCommand,
  selectRange: selectSegmentRangeCommand,
  splitAtMidpoint: splitSegmentAtMidpointCommand,
  splitAtTime: splitSegmentAtTimeCommand,
  mergeWithNext: mergeWithNextCommand,
  mergeWithPrev: mergeWithPrevCommand,
  mergeRange: mergeSegmentRangeCommand,
  deleteAt: deleteSegmentAtCommand,
  deleteRange: deleteSegmentRangeCommand,
  deleteIndices: deleteSegmentIndicesCommand,
  insertAt: insertSegmentAtCommand,
  replaceLineText: replaceSegmentLineTextCommand,
  replaceCharRange: replaceSegmentCharRangeCommand,
  applyTextsBulk: applySegmentTextsBulkCommand,
  focusFindMatch: focusFindMatchCommand,
  panelHighlight: (v: EditorView, highlight: TranscriptPanelHighlight | null) => (v.dispatch({ effects: setTranscriptPanelHighlightEffect.of(highlight) }), true),
  filterVisible: (v: EditorView, visible: ReadonlySet<number> | null, criteria?: SegmentListFilterState | null) => {
    const effects: StateEffect<unknown>[] = [setTranscriptFilterVisibleEffect.of(visible)];
    if (criteria !== undefined) effects.push(setTranscriptFilterCriteriaEffect.of(criteria));
    v.dispatch({ effects });
    return true;
  },
  // After a structure command succeeded in the editor: the list takes the document's lines.
  persistStructure: (v: EditorView, baseline: readonly SegmentDto[], hooks: StructurePersistHooks) => {
    const state = v.state;
    const projection = { segments: serializeTranscriptEditorState(state), placed: state.field(placedStructureField, false) ?? null, primaryIdx: primarySegmentIdx(state) };
    runWithTranscriptStructureBridgeGate(() => applyProjectedStructureMutation(baseline, projection, hooks));
    return true;
  },
  selectedText: (v: EditorView): string => readTranscriptEditorSelectionText(v.state),
};

export type TranscriptViewCommands = typeof transcriptViewCommands;
