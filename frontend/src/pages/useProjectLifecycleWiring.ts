// Builds the workspace's project controllers in order; later rows take what earlier rows give.
import { useCallback, useState } from "react";
import { buildProjectLifecycleReturn, type ProjectLifecycleApi } from "./projectLifecycleFields";
import { useAppWindowCloseGuardEffect } from "./useAppWindowCloseGuardEffect";
import { useProjectBusyState } from "./useProjectBusyState";
import { useProjectCloseGateController } from "./useProjectCloseGateController";
import { useProjectCreateController } from "./useProjectCreateController";
import { useProjectCrudController } from "./useProjectCrudController";
import { useProjectEditorState, type WorkspaceProject } from "./useProjectEditorState";
import { useProjectLifecycleErrorState } from "./useProjectLifecycleErrorState";
import { useProjectListState } from "./useProjectListState";
import { useProjectMutationController } from "./useProjectMutationController";
import { useProjectSegmentSave } from "./useProjectSegmentSave";
import { useSegmentDirtyState } from "./useSegmentDirtyState";
import { FALLBACK_PROJECT_NAME } from "../utils/projectDuplicateName";

// Segment undo history and transcription hints belong to the editor and transcription controllers.
const noop = () => undefined;

export function useProjectLifecycleWiring(): ProjectLifecycleApi {
  const busyState = useProjectBusyState();
  const { error, setError } = useProjectLifecycleErrorState();
  const { projects, refreshProjects } = useProjectListState(setError);
  const editor = useProjectEditorState(setError);
  const [newName, setNewName] = useState(FALLBACK_PROJECT_NAME);
  const [pickedPath, setPickedPath] = useState<string | null>(null);
  const dirty = useSegmentDirtyState(editor.currentFileId, editor.segments);
  const saveSegments = useProjectSegmentSave({ editor, dirty, busy: busyState.busy, setError });

  const { applyDetailBase } = editor;
  const applyDetail = useCallback(
    (detail: WorkspaceProject) => {
      applyDetailBase(detail);
      setPickedPath(null);
    },
    [applyDetailBase],
  );

  const gate = useProjectCloseGateController({
    applyDetail,
    busy: busyState.busy,
    busyReason: busyState.busyReason,
    beginBusy: busyState.beginBusy,
    endBusy: busyState.endBusy,
    editor,
    dirty,
    saveSegments,
    resetMutationHistory: noop,
    setError,
    setTranscribeHints: noop,
    projects,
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
    resetMutationHistory: noop,
    setTranscribeHints: noop,
    newName,
    pickedPath,
  });
  const mutation = useProjectMutationController({
    busy: busyState.busy,
    current: editor.current,
    setCurrent: editor.setCurrent,
    setError,
    refreshProjects,
    refreshProjectHub: gate.refreshProjectHub,
    deleteProject: crud.deleteProject,
  });
  const create = useProjectCreateController({
    setNewName,
    setError,
    applyDetail,
    refreshProjects,
    openProjectMetadataDialog: mutation.openProjectMetadataDialog,
  });

  return buildProjectLifecycleReturn({
    busyState,
    error,
    setError,
    projects,
    refreshProjects,
    editor,
    newName,
    setNewName,
    pickedPath,
    crud,
    create,
    gate,
    dirty,
    saveSegments,
    mutation,
  });
}
