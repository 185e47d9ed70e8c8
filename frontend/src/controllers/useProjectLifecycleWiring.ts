// Builds the workspace's project controllers in order; later rows take what earlier rows give.
import { useCallback, useRef, useState } from "react";
import { buildProjectLifecycleReturn } from "./projectLifecycleFields";
import { useAppWindowCloseGuardEffect } from "./useAppWindowCloseGuardEffect";
import { useProjectBusyState } from "./useProjectBusyState";
import { useProjectCloseGateController } from "./useProjectCloseGateController";
import { useProjectCreateController } from "./useProjectCreateController";
import { useDeliveryExportDialogController, useDeliveryModeController } from "./useDeliveryModeController";
import { useExportController } from "./useExportController";
import { useProjectCrudController } from "./useProjectCrudController";
import { useProjectEditorState, type WorkspaceProject } from "./useProjectEditorState";
import { useProjectFileMutationController } from "./useProjectFileMutationController";
import { useProjectImportDuplicateController } from "./useProjectImportDuplicateController";
import { useProjectLifecycleFileActions } from "./useProjectLifecycleFileActions";
import { useProjectLifecycleErrorState } from "./useProjectLifecycleErrorState";
import { useProjectListState } from "./useProjectListState";
import { useProjectMutationController } from "./useProjectMutationController";
import { useProjectLifecycleEditorStack } from "./useProjectLifecycleEditorStack";
import { FALLBACK_PROJECT_NAME } from "../services/project/projectDuplicateName";
import { invalidateProjectFilesCaches, refreshRecentWorkspaceFiles } from "../services/library/projectFilesCacheBridge";

// What the transcription controller, built after this one, hands back to the close gate and the
// detail application.
export type TranscribeLifecycleBridge = {
  cancel: (() => Promise<void>) | null;
  setHints: (hints: string[]) => void;
  clearSession: () => void;
  warnings: () => readonly string[];
};

const noop = () => undefined;

export function useProjectLifecycleWiring() {
  const busyState = useProjectBusyState();
  const { error, setError } = useProjectLifecycleErrorState();
  const { projects, projectsLoaded, refreshProjects } = useProjectListState(setError);
  const editor = useProjectEditorState(setError);
  const [newName, setNewName] = useState(FALLBACK_PROJECT_NAME);
  const [pickedPath, setPickedPath] = useState<string | null>(null);
  const transcribeBridge = useRef<TranscribeLifecycleBridge>({ cancel: null, setHints: noop, clearSession: noop, warnings: () => [] });
  const lastTranscribeWarnings = useCallback(() => transcribeBridge.current.warnings(), []);
  const editorStack = useProjectLifecycleEditorStack({ busyState, setError, editor, invalidateProjectFilesCaches, lastTranscribeWarnings });
  const { dirty, saveSegments } = editorStack;
  const { resetMutationHistory } = editorStack.mutations;

  const batchCancelRef = useRef<(() => Promise<void>) | null>(null);
  const setTranscribeHints = useCallback((hints: string[]) => transcribeBridge.current.setHints(hints), []);
  const { applyDetailBase } = editor;
  const applyDetail = useCallback(
    (detail: WorkspaceProject) => {
      resetMutationHistory();
      transcribeBridge.current.clearSession();
      applyDetailBase(detail);
      setPickedPath(null);
    },
    [applyDetailBase, resetMutationHistory],
  );

  const gate = useProjectCloseGateController({
    applyDetail,
    busy: busyState.busy,
    busyReason: busyState.busyReason,
    beginBusy: busyState.beginBusy,
    endBusy: busyState.endBusy,
    runWhenIdle: busyState.runWhenIdle,
    editor,
    dirty,
    saveSegments,
    flushSegmentTextDrafts: editorStack.mutations.flushSegmentTextDrafts,
    settlePendingSaves: editorStack.settlePendingSaves,
    resetMutationHistory,
    setError,
    cancelTranscribe: async () => transcribeBridge.current.cancel?.(),
    batchCancelRef,
    setTranscribeHints,
    clearTranscribeSession: () => transcribeBridge.current.clearSession(),
    projects,
    refreshRecentFiles: refreshRecentWorkspaceFiles,
  });
  useAppWindowCloseGuardEffect(gate.windowCloseGuardBridge);

  const crud = useProjectCrudController({
    busy: busyState.busy,
    beginBusy: busyState.beginBusy,
    endBusy: busyState.endBusy,
    setError,
    applyDetail,
    refreshProjects,
    current: editor.current,
    closeProject: editor.closeProject,
    resetMutationHistory,
    setTranscribeHints,
    newName,
    pickedPath,
  });
  const mutation = useProjectMutationController({
    runWhenIdle: busyState.runWhenIdle,
    current: editor.current,
    setCurrent: editor.setCurrent,
    setError,
    refreshProjects,
    refreshProjectHub: gate.refreshProjectHub,
    deleteProject: crud.deleteProject,
  });
  const { closeFile: closeEditorFile } = editor;
  const { clearSavedSnapshot } = dirty;
  const closeFileNow = useCallback(() => {
    closeEditorFile();
    clearSavedSnapshot();
    resetMutationHistory();
  }, [closeEditorFile, clearSavedSnapshot, resetMutationHistory]);
  const fileMutation = useProjectFileMutationController({
    runWhenIdle: busyState.runWhenIdle,
    currentProjectId: editor.current?.id ?? null,
    currentFileId: editor.currentFileId,
    refreshProjectHub: gate.refreshProjectHub,
    refreshProjects,
    runWithUnsavedNavigateGate: gate.runWithUnsavedNavigateGate,
    closeFileNow,
    invalidateProjectFilesCaches,
    setError,
  });
  const importDuplicate = useProjectImportDuplicateController({
    projectId: editor.current?.id ?? null,
    openFileId: editor.currentFileId,
    files: editor.current?.files ?? [],
    busy: busyState.busy,
    busyReason: busyState.busyReason,
    beginBusy: busyState.beginBusy,
    endBusy: busyState.endBusy,
    loadProjectAfterImport: gate.loadProjectAfterImport,
    openFile: gate.openFileWrapped,
    runWithUnsavedNavigateGate: gate.runWithUnsavedNavigateGate,
    setError,
    invalidateProjectFilesCaches,
  });
  const fileActions = useProjectLifecycleFileActions({
    busy: busyState.busy,
    runWhenIdle: busyState.runWhenIdle,
    currentProjectId: editor.current?.id ?? null,
    setError,
    setPickedPath,
    refreshBase: editor.refreshCurrentProject,
  });
  const create = useProjectCreateController({
    setNewName,
    setError,
    applyDetail,
    refreshProjects,
    openProjectMetadataDialog: mutation.openProjectMetadataDialog,
  });

  const exports = useExportController({
    current: editor.current,
    currentFileId: editor.currentFileId,
    audioStoragePath: editor.audioStoragePath,
    getCurrentSegmentsSnapshot: editorStack.getCurrentSegmentsSnapshot,
    flushSegmentTextDrafts: editorStack.mutations.flushSegmentTextDrafts,
    busy: busyState.busy,
    setError,
    beginBusy: busyState.beginBusy,
    endBusy: busyState.endBusy,
    openImportedProject: (detail) => gate.loadProject(detail.id),
    refreshProjects,
  });
  const deliveryMode = useDeliveryModeController();
  const deliveryExport = useDeliveryExportDialogController();

  const transcriptionInputs = {
    bridge: transcribeBridge,
    batchCancelRef,
    applyDetail,
    openFileUnguarded: gate.openFileAfterImport,
    hasUnsavedChanges: dirty.hasUnsavedSegmentChanges,
    setSavedSnapshot: dirty.setSavedSnapshot,
  };
  const lifecycle = buildProjectLifecycleReturn({
    busyState,
    error,
    setError,
    projects,
    projectsLoaded,
    refreshProjects,
    editor,
    newName,
    setNewName,
    pickedPath,
    crud,
    create,
    gate,
    editorStack,
    mutation,
    fileMutation,
    importDuplicate,
    fileActions,
    exports: { ...exports, ...deliveryMode, ...deliveryExport },
  });
  return { ...lifecycle, transcriptionInputs };
}
