// The editor stack of the workspace: the open file's segment list with its publish interface, text
// entry and undo, the dirty state, saving and autosave, stage confirmations with their advance queue,
// freezing and notes. Built once per workspace over the editor state's rendered list.
import { useCallback, useEffect, useMemo, useRef } from "react";
import { createConfirmAdvanceQueue, type ConfirmAdvanceQueue, type ConfirmAdvanceStep } from "../services/editor/confirmAdvanceQueue";
import { resolveKeyboardAdvanceTarget, segmentListFilterNavStore } from "../services/editor/segmentListFilter";
import { getStructurePlayheadSec, remapStructurePlayback } from "../services/waveform/playback/segmentStructurePlaybackBridge";
import { segmentCanFinalize } from "../services/editor/segmentStages";
import {
  dispatchTranscriptEditorSelection,
  dispatchTranscriptFocusSegment,
  effectiveTranscriptPrimaryIdx,
  getTranscriptProjectionSnapshot,
} from "../services/editor/transcriptEditorRegistry";
import { nextPaint } from "../utils/afterNextPaint";
import { waitForSaveIdle } from "../services/editor/waitForSaveIdle";
import { useAutoSaveSegments, type AutoSaveController } from "./useAutoSaveSegments";
import { useCorrectionRulesController, type CorrectionRulesController } from "./useCorrectionRulesController";
import { useFindReplaceController, type FindReplaceController } from "./useFindReplaceController";
import type { ProjectBusyState } from "./useProjectBusyState";
import type { ProjectEditorState } from "./useProjectEditorState";
import { useProjectSegmentSave, type SegmentSaveController } from "./useProjectSegmentSave";
import { useSegmentAnnotationController, type SegmentAnnotationController } from "./useSegmentAnnotationController";
import { useSegmentDirtyState, type SegmentDirtyState } from "./useSegmentDirtyState";
import { useSegmentFreezeController, type SegmentFreezeController } from "./useSegmentFreezeController";
import { useSegmentMutationController, type SegmentMutationController } from "./useSegmentMutationController";
import { useSegmentPublish, type SegmentPublishApi } from "./useSegmentPublish";
import { useSegmentStructureController, type SegmentStructureController } from "./useSegmentStructureController";
import { useUnsavedEditsExitGuard } from "./useUnsavedEditsExitGuard";

export type EditorStackDeps = {
  busyState: ProjectBusyState;
  setError: (text: string) => void;
  editor: ProjectEditorState;
  invalidateProjectFilesCaches: (projectIds: readonly string[]) => void;
  // The warnings of the last transcription, read by the rule-correction preview.
  lastTranscribeWarnings?: () => readonly string[];
};

export type ProjectLifecycleEditorStack = {
  segmentPublish: SegmentPublishApi;
  getCurrentSegmentsSnapshot: SegmentPublishApi["getCurrentSegmentsSnapshot"];
  mutations: SegmentMutationController;
  dirty: SegmentDirtyState;
  saveController: SegmentSaveController;
  saveSegments: SegmentSaveController["saveSegments"];
  segmentAnnotation: SegmentAnnotationController;
  segmentFreeze: SegmentFreezeController;
  structure: SegmentStructureController;
  autoSave: AutoSaveController;
  clearScheduledAutoSave: () => void;
  enqueueConfirmAdvance: (step: ConfirmAdvanceStep) => boolean;
  // Null when no confirmation is queued and no save runs; else settles once they are done (a save
  // that does not end is given up after the usual wait).
  settlePendingSaves: () => Promise<void> | null;
  canConfirmSegmentEdit: (idx: number) => boolean;
  findReplace: FindReplaceController;
  correctionRules: CorrectionRulesController;
};


export function useProjectLifecycleEditorStack(deps: EditorStackDeps): ProjectLifecycleEditorStack {
  const { busyState, setError, editor } = deps;
  const { busy } = busyState;
  const { selectedIdxRef, setSelectedIdx } = editor;
  const live = useRef(deps);
  live.current = deps;

  const segmentPublish = useSegmentPublish(editor);
  const { getCurrentSegmentsSnapshot } = segmentPublish;

  // After structure changes, undo and saves: one segment selected, the editor not scrolled.
  const collapseSelectionTo = useCallback(
    (idx: number) => {
      setSelectedIdx(idx);
      dispatchTranscriptEditorSelection(idx, { reveal: false });
    },
    [setSelectedIdx],
  );

  const mutations = useSegmentMutationController({ busy, setError, publish: segmentPublish, selectedIdxRef, collapseSelectionTo });
  // The history belongs to one file: undoing into another file's list would save it there.
  const { resetMutationHistory } = mutations;
  useEffect(() => resetMutationHistory(), [editor.currentFileId, resetMutationHistory]);
  const dirty = useSegmentDirtyState(editor.currentFileId, getCurrentSegmentsSnapshot);
  const saveController = useProjectSegmentSave({
    editor,
    publish: segmentPublish,
    dirty,
    busy,
    beginBusy: busyState.beginBusy,
    endBusy: busyState.endBusy,
    setError,
    flushSegmentTextDrafts: mutations.flushSegmentTextDrafts,
    pushUndo: mutations.pushUndo,
    restoredTexts: mutations.history.restoredTexts,
    resetMutationHistory: mutations.resetMutationHistory,
    collapseSelectionTo,
    invalidateProjectFilesCaches: deps.invalidateProjectFilesCaches,
  });
  const { saveSegments, isSaveInFlight } = saveController;

  const defaultFreezeTargets = useCallback(() => {
    const count = getCurrentSegmentsSnapshot().length;
    const selected = [...getTranscriptProjectionSnapshot().selectedSet].filter((i) => i >= 0 && i < count).sort((a, b) => a - b);
    return selected.length > 1 ? selected : [effectiveTranscriptPrimaryIdx(selectedIdxRef.current)];
  }, [getCurrentSegmentsSnapshot, selectedIdxRef]);

  const segmentFreeze = useSegmentFreezeController({
    busy,
    publish: segmentPublish,
    pushUndo: mutations.pushUndo,
    defaultTargets: defaultFreezeTargets,
    isSaveInFlight,
    saveSegments,
    setError,
  });
  const structure = useSegmentStructureController({
    busy,
    publish: segmentPublish,
    pushUndo: mutations.pushUndo,
    setError,
    flushSegmentTextDrafts: mutations.flushSegmentTextDrafts,
    selectedIdxRef,
    collapseSelectionTo,
    readPlayheadSec: getStructurePlayheadSec,
    remapPlayback: remapStructurePlayback,
  });
  const segmentAnnotation = useSegmentAnnotationController({ busy, publish: segmentPublish, pushUndo: mutations.pushUndo, saveSegments, setError });

  const textTools = {
    busy,
    currentFileId: editor.currentFileId,
    publish: segmentPublish,
    flushSegmentTextDrafts: mutations.flushSegmentTextDrafts,
    pushUndo: mutations.pushUndo,
    saveSegments,
    setSelectedIdx,
  };
  const findReplace = useFindReplaceController({ ...textTools, isSaveInFlight, segments: editor.segments, updateSegmentText: mutations.updateSegmentText });
  const correctionRules = useCorrectionRulesController({ ...textTools, setError, lastTranscribeWarnings: deps.lastTranscribeWarnings }, editor.segments.length);

  const autoSave = useAutoSaveSegments({
    enabled: editor.currentFileId !== null,
    fileId: editor.currentFileId,
    segments: editor.segments,
    busy,
    isSaveInFlight,
    hasUnsavedEdits: dirty.hasUnsavedEdits,
    saveSegments,
    registerAutoSaveHooks: saveController.registerAutoSaveHooks,
  });

  const queueRef = useRef<ConfirmAdvanceQueue | null>(null);
  queueRef.current ??= createConfirmAdvanceQueue({
    cursor: () => effectiveTranscriptPrimaryIdx(live.current.editor.selectedIdxRef.current),
    segmentCount: () => getCurrentSegmentsSnapshot().length,
    nextVisible: (from) => resolveKeyboardAdvanceTarget(from, 1, getCurrentSegmentsSnapshot().length, segmentListFilterNavStore.getState()),
    moveTo: (next) => {
      live.current.editor.setSelectedIdx(next);
      dispatchTranscriptEditorSelection(next, { source: "listKeyboard", reveal: true });
      dispatchTranscriptFocusSegment(next);
    },
    waitFrames: async () => {
      await nextPaint();
      await nextPaint();
    },
    confirm: (step, idx) => (step.finalize ? saveController.confirmSegmentEditAndAdvance(idx) : saveController.markSegmentFirstProof(idx)),
  });
  const queue = queueRef.current;
  const settlePendingSaves = useCallback(() => {
    const confirming = queue.settle();
    if (!confirming && !isSaveInFlight()) return null;
    return (async () => {
      await confirming;
      await waitForSaveIdle(isSaveInFlight);
    })();
  }, [queue, isSaveInFlight]);

  useUnsavedEditsExitGuard({
    editor,
    dirty,
    getCurrentSegmentsSnapshot,
    flushSegmentTextDrafts: mutations.flushSegmentTextDrafts,
    settlePendingSaves,
  });

  const canConfirmSegmentEdit = useCallback(
    (idx: number) => live.current.editor.currentFileId !== null && segmentCanFinalize(getCurrentSegmentsSnapshot(), idx, live.current.busyState.busy),
    [getCurrentSegmentsSnapshot],
  );

  return useMemo(
    () => ({
      segmentPublish,
      getCurrentSegmentsSnapshot,
      mutations,
      dirty,
      saveController,
      saveSegments,
      segmentAnnotation,
      segmentFreeze,
      structure,
      autoSave,
      clearScheduledAutoSave: autoSave.clearScheduledAutoSave,
      enqueueConfirmAdvance: queue.enqueue,
      settlePendingSaves,
      canConfirmSegmentEdit,
      findReplace,
      correctionRules,
    }),
    [segmentPublish, getCurrentSegmentsSnapshot, mutations, dirty, saveController, saveSegments, segmentAnnotation, segmentFreeze, structure, autoSave, queue, settlePendingSaves, canConfirmSegmentEdit, findReplace, correctionRules],
  );
}
