// Pure field mappings: the composed controllers flattened into the lifecycle API and the controller.
import type { ProjectSummary } from "../ipc/projectTypes";
import type { ProjectBusyState } from "./useProjectBusyState";
import type { ProjectCloseGateController } from "./useProjectCloseGateController";
import type { BusyReason, ProjectCrudController } from "./useProjectCrudController";
import type { ExportController } from "./useExportController";
import type { useDeliveryExportDialogController, useDeliveryModeController } from "./useDeliveryModeController";
import type { ProjectCreateController } from "./useProjectCreateController";
import type { ProjectEditorState } from "./useProjectEditorState";
import type { ProjectFileMutationController } from "./useProjectFileMutationController";
import type { ProjectImportDuplicateController } from "./useProjectImportDuplicateController";
import type { ProjectLifecycleFileActions } from "./useProjectLifecycleFileActions";
import type { ProjectLifecycleEditorStack } from "./useProjectLifecycleEditorStack";
import type { ProjectMutationController } from "./useProjectMutationController";
import type { SegmentDirtyState } from "./useSegmentDirtyState";

export function deriveTranscribePreviewActive(busy: boolean, busyReason: BusyReason | null): boolean {
  return busy && busyReason === "transcribe";
}

export function pickCloseGateLifecycleFacade(gate: ProjectCloseGateController, dirty: Pick<SegmentDirtyState, "hasUnsavedSegmentChanges">) {
  return {
    loadProject: gate.loadProject,
    openFile: gate.openFileWrapped,
    closeFile: gate.closeFileWrapped,
    closeProject: gate.closeProjectWrapped,
    openLastEditorWorkspace: gate.openLastEditorWorkspace,
    openWorkspaceFile: gate.openWorkspaceFile,
    openingWorkspaceTarget: gate.openingWorkspaceTarget,
    loadProjectAfterImport: gate.loadProjectAfterImport,
    refreshProjectHub: gate.refreshProjectHub,
    runWithUnsavedNavigateGate: gate.runWithUnsavedNavigateGate,
    closeGateOpen: gate.closeGateOpen,
    closeGateIntent: gate.closeGateIntent,
    saveAndClose: () => void gate.saveAndClose(),
    discardUnsavedAndClose: gate.discardUnsavedAndClose,
    stayAfterCloseAttempt: gate.stayAfterCloseAttempt,
    transcribeNavBlockOpen: gate.transcribeNavBlockOpen,
    transcribeNavBlockStopping: gate.transcribeNavBlockStopping,
    cancelTranscribeNavBlock: gate.cancelTranscribeNavBlock,
    confirmTranscribeNavBlock: () => void gate.confirmTranscribeNavBlock(),
    hasUnsavedFileEdits: dirty.hasUnsavedSegmentChanges,
  };
}

// The editor stack's fields the workspace views and later controllers read.
export function pickEditorStackLifecycleFields(stack: ProjectLifecycleEditorStack) {
  const { mutations, saveController, segmentAnnotation, segmentFreeze } = stack;
  return {
    saveSegments: stack.saveSegments,
    getCurrentSegmentsSnapshot: stack.getCurrentSegmentsSnapshot,
    segmentPublish: stack.segmentPublish,
    updateSegmentText: mutations.updateSegmentText,
    flushSegmentTextDrafts: mutations.flushSegmentTextDrafts,
    pushUndo: mutations.pushUndo,
    undo: mutations.undo,
    redo: mutations.redo,
    resetMutationHistory: mutations.resetMutationHistory,
    segmentUndoStore: mutations.history.store,
    confirmSegmentEditAndAdvance: saveController.confirmSegmentEditAndAdvance,
    markSegmentFinalized: saveController.markSegmentFinalized,
    markSegmentFirstProof: saveController.markSegmentFirstProof,
    restoreEditorFromEditLog: saveController.restoreEditorFromEditLog,
    enqueueConfirmAdvance: stack.enqueueConfirmAdvance,
    canConfirmSegmentEdit: stack.canConfirmSegmentEdit,
    clearScheduledAutoSave: stack.clearScheduledAutoSave,
    toggleSegmentFrozen: segmentFreeze.toggleSegmentFrozen,
    ...segmentAnnotation,
    ...stack.structure,
    ...stack.findReplace,
    ...stack.correctionRules,
  };
}

export type ProjectLifecycleParts = {
  busyState: ProjectBusyState;
  error: string;
  setError: (text: string) => void;
  projects: ProjectSummary[];
  projectsLoaded: boolean;
  refreshProjects: () => Promise<void>;
  editor: ProjectEditorState;
  newName: string;
  setNewName: (name: string) => void;
  pickedPath: string | null;
  crud: ProjectCrudController;
  create: ProjectCreateController;
  gate: ProjectCloseGateController;
  editorStack: ProjectLifecycleEditorStack;
  mutation: ProjectMutationController;
  fileMutation: ProjectFileMutationController;
  importDuplicate: ProjectImportDuplicateController;
  fileActions: ProjectLifecycleFileActions;
  exports: ExportController & ReturnType<typeof useDeliveryModeController> & ReturnType<typeof useDeliveryExportDialogController>;
};

export function buildProjectLifecycleReturn(p: ProjectLifecycleParts) {
  const { busy, busyReason, beginBusy, endBusy, runWhenIdle } = p.busyState;
  return {
    projects: p.projects,
    projectsLoaded: p.projectsLoaded,
    refreshProjects: () => void p.refreshProjects(),
    current: p.editor.current,
    currentFileId: p.editor.currentFileId,
    segments: p.editor.segments,
    selectedIdx: p.editor.selectedIdx,
    setSelectedIdx: p.editor.setSelectedIdx,
    audioSrc: p.editor.audioSrc,
    audioStoragePath: p.editor.audioStoragePath,
    error: p.error,
    setError: p.setError,
    busy,
    busyReason,
    beginBusy,
    endBusy,
    runWhenIdle,
    transcribePreviewActive: deriveTranscribePreviewActive(busy, busyReason),
    newName: p.newName,
    setNewName: p.setNewName,
    pickedPath: p.pickedPath,
    createProject: () => void p.crud.createProject(),
    createEmptyProject: () => void p.crud.createEmptyProject(),
    createProjectFromText: () => void p.crud.createProjectFromText(),
    createProjectFromDialog: p.create.createProjectFromDialog,
    deleteProject: (projectId: string) => void p.crud.deleteProject(projectId),
    ...pickCloseGateLifecycleFacade(p.gate, p.editorStack.dirty),
    ...pickEditorStackLifecycleFields(p.editorStack),
    ...p.mutation,
    ...p.fileMutation,
    ...p.importDuplicate,
    ...p.fileActions,
    ...p.exports,
  };
}

export type ProjectLifecycleApi = ReturnType<typeof buildProjectLifecycleReturn>;
export type ProjectLifecycleControllerFields = Omit<ProjectLifecycleApi, "beginBusy" | "endBusy">;

// Views never get the busy actions; every other field keeps its name.
export function projectLifecycleControllerFields(api: ProjectLifecycleApi): ProjectLifecycleControllerFields {
  const { beginBusy: _begin, endBusy: _end, ...fields } = api;
  return fields;
}
