// The props of the editor view's memoised panels, picked from the controller: each keeps its
// identity until a field that panel reads changes, so a typed line renders none of them.
import type { SegmentListFilterController } from "../../controllers/useSegmentListFilter";
import { useSteadyObject } from "../../hooks/useSteadyObject";
import { isTranscribeBusyReason } from "../../services/asr/transcribeBusy";
import { useSegmentTimeline } from "../../services/editor/segmentTimeline";
import { shouldBlockTranscribeForLocalModelPrepare } from "../../services/transcribe/transcribeSource";
import type { EditorWaveformSource } from "../waveform/EditorWaveformPane";
import { workbenchTextTools, type EditorTextToolsSource } from "./EditorTextToolDialogs";
import type { EditorToolbarController } from "./EditorToolbar";
import type { WorkbenchController } from "./EditorWorkbenchToolbar";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import type { TranscriptEditorPaneSource } from "./TranscriptEditorPane";

// What the editor view reads of the controller.
export type EditorViewSource = Pick<
  ProjectControllerApi,
  | "busy"
  | "busyReason"
  | "current"
  | "currentFileId"
  | "openFile"
  | "audioSrc"
  | "segments"
  | "hasUnsavedFileEdits"
  | "undo"
  | "redo"
  | "restoreEditorFromEditLog"
  | "prepareModelBusy"
  | "transcribeSource"
  | "onlineTranscribeReady"
  | "requestTranscribe"
  | "stageB"
  | "annotationDialog"
  | "annotationSaving"
  | "closeSegmentAnnotationDialog"
  | "saveSegmentAnnotation"
  | "clearSegmentAnnotation"
> &
  EditorToolbarController &
  EditorWaveformSource &
  EditorTextToolsSource &
  Omit<TranscriptEditorPaneSource, "textToolHighlight">;

// Every field named, an optional one too: a field added to a panel's type must be added here.
type EveryKey<T> = { [K in keyof Required<T>]: T[K] };

// The waveform reads the segments' times and stages, never their texts.
export function useEditorWaveformSource(c: EditorViewSource): EditorWaveformSource {
  const segments = useSegmentTimeline(c.segments);
  const source: EveryKey<EditorWaveformSource> = {
    current: c.current,
    currentFileId: c.currentFileId,
    audioSrc: c.audioSrc,
    segments,
    selectedIdx: c.selectedIdx,
    setSelectedIdx: c.setSelectedIdx,
    busy: c.busy,
    getCurrentSegmentsSnapshot: c.getCurrentSegmentsSnapshot,
    updateSegmentBounds: c.updateSegmentBounds,
    insertSegmentFromTimeRange: c.insertSegmentFromTimeRange,
    splitAtPlayhead: c.splitAtPlayhead,
    mergeWithPrevAt: c.mergeWithPrevAt,
    mergeWithNextAt: c.mergeWithNextAt,
    mergeSegmentRange: c.mergeSegmentRange,
    requestDeleteSegmentAt: c.requestDeleteSegmentAt,
    requestDeleteSelection: c.requestDeleteSelection,
    requestDeleteSelectedIndices: c.requestDeleteSelectedIndices,
    toggleSegmentFrozen: c.toggleSegmentFrozen,
    markSegmentFirstProof: c.markSegmentFirstProof,
    markSegmentFinalized: c.markSegmentFinalized,
    openSegmentAnnotationDialog: c.openSegmentAnnotationDialog,
  };
  return useSteadyObject(source);
}

export function useEditorToolbarController(c: EditorViewSource): EditorToolbarController {
  const controller: EveryKey<EditorToolbarController> = {
    busy: c.busy,
    busyReason: c.busyReason,
    current: c.current,
    currentFileId: c.currentFileId,
    closeFile: c.closeFile,
    saveSegments: c.saveSegments,
    setError: c.setError,
    pickAndImportFileToProject: c.pickAndImportFileToProject,
    refreshProjects: c.refreshProjects,
    loadProject: c.loadProject,
    asrPresentation: c.asrPresentation,
    prepareModelBusy: c.prepareModelBusy,
    prepareModelCancelling: c.prepareModelCancelling,
    openFile: c.openFile,
    openWorkspaceFile: c.openWorkspaceFile,
    openLastEditorWorkspace: c.openLastEditorWorkspace,
    exportTxt: c.exportTxt,
    exportSrt: c.exportSrt,
    openDeliveryMode: c.openDeliveryMode,
    openDeliveryExport: c.openDeliveryExport,
    exportProjectBundle: c.exportProjectBundle,
    exportDiagnosticBundle: c.exportDiagnosticBundle,
    importProjectBundle: c.importProjectBundle,
    requestTranscribe: c.requestTranscribe,
    transcribeSource: c.transcribeSource,
    sttOnlineRuntimeEpoch: c.sttOnlineRuntimeEpoch,
    onlineTranscribeReady: c.onlineTranscribeReady,
  };
  return useSteadyObject(controller);
}

// The workbench needs the list's length alone.
export function useEditorWorkbenchController(c: EditorViewSource): WorkbenchController {
  const textTools = useSteadyObject(workbenchTextTools(c));
  const smartRevision = useSteadyObject({ offer: c.stageB.offer, blockReason: c.stageB.postTranscribeStageBBlockReason });
  const controller: EveryKey<WorkbenchController> = {
    busy: c.busy,
    segmentCount: c.segments.length,
    transcribing: isTranscribeBusyReason(c.busyReason),
    modelPreparing: shouldBlockTranscribeForLocalModelPrepare(c.prepareModelBusy, c.transcribeSource, c.onlineTranscribeReady),
    requestTranscribe: c.requestTranscribe,
    smartRevision,
    textTools,
  };
  return useSteadyObject(controller);
}

export const useSteadySegmentListFilter = (filter: SegmentListFilterController): SegmentListFilterController => useSteadyObject(filter);
