import type { ProjectControllerApi } from "../../controllers/useProjectController";
import { ManualCorrectionMemoryDialogs } from "../glossary/ManualCorrectionMemoryDialog";
import { ImportDialogs, type ImportDialogsSource } from "../import/ImportDialogs";
import { CopyProjectFileConfirmDialog, DeleteProjectFileConfirmDialog, MoveProjectFileConfirmDialog } from "../library/ProjectFileConfirmDialogs";
import { DeleteProjectConfirmDialog } from "../project/DeleteProjectConfirmDialog";
import { ProjectMetadataDialog } from "../project/ProjectMetadataDialog";
import { UnsavedCloseDialog } from "./UnsavedCloseDialog";
import { TranscribeDialogs, type TranscribeDialogsSource } from "../transcribe/TranscribeDialogs";

export type ProjectPanelDialogsSource = Pick<
  ProjectControllerApi,
  | "busy"
  | "setError"
  | "current"
  | "projects"
  | "closeGateOpen"
  | "closeGateIntent"
  | "discardUnsavedAndClose"
  | "saveAndClose"
  | "pendingFileDelete"
  | "cancelDeleteProjectFile"
  | "confirmDeleteProjectFile"
  | "pendingFileMove"
  | "cancelMoveProjectFile"
  | "confirmMoveProjectFile"
  | "pendingFileCopy"
  | "cancelCopyProjectFile"
  | "confirmCopyProjectFile"
  | "pendingProjectDelete"
  | "cancelDeleteProject"
  | "confirmDeleteProject"
  | "projectMetadataDialogOpen"
  | "projectMetadataAfterCreate"
  | "projectMetadataSaving"
  | "closeProjectMetadataDialog"
  | "saveProjectMetadata"
> &
  TranscribeDialogsSource &
  ImportDialogsSource;

// The workspace's dialogs in their stacking order: transcription, the unsaved-close question, imports,
// the file and project confirmations, the project details and the correction memory.
export function ProjectPanelDialogs({
  c,
  onStayAfterRefusedClose,
  onOpenLocalAsr,
  onOpenGlossary,
}: {
  c: ProjectPanelDialogsSource;
  onStayAfterRefusedClose: () => void;
  onOpenLocalAsr?: () => void;
  onOpenGlossary?: () => void;
}) {
  return (
    <>
      <TranscribeDialogs c={c} onOpenLocalAsr={onOpenLocalAsr} onOpenGlossary={onOpenGlossary} />
      <UnsavedCloseDialog
        open={c.closeGateOpen}
        intent={c.closeGateIntent}
        busy={c.busy}
        onStay={onStayAfterRefusedClose}
        onDiscard={c.discardUnsavedAndClose}
        onSave={c.saveAndClose}
      />
      <ImportDialogs c={c} />
      <DeleteProjectFileConfirmDialog
        pending={c.pendingFileDelete}
        busy={c.busy}
        onCancel={c.cancelDeleteProjectFile}
        onConfirm={() => void c.confirmDeleteProjectFile()}
      />
      <MoveProjectFileConfirmDialog
        pending={c.pendingFileMove}
        busy={c.busy}
        onCancel={c.cancelMoveProjectFile}
        onConfirm={() => void c.confirmMoveProjectFile()}
      />
      <CopyProjectFileConfirmDialog
        pending={c.pendingFileCopy}
        busy={c.busy}
        onCancel={c.cancelCopyProjectFile}
        onConfirm={() => void c.confirmCopyProjectFile()}
      />
      <DeleteProjectConfirmDialog
        pending={c.pendingProjectDelete}
        busy={c.busy}
        onCancel={c.cancelDeleteProject}
        onConfirm={c.confirmDeleteProject}
      />
      <ProjectMetadataDialog
        open={c.projectMetadataDialogOpen}
        afterCreate={c.projectMetadataAfterCreate}
        project={c.current}
        projects={c.projects}
        busy={c.busy || c.projectMetadataSaving}
        onClose={c.closeProjectMetadataDialog}
        onSave={(form) => void c.saveProjectMetadata(form)}
      />
      <ManualCorrectionMemoryDialogs busy={c.busy} setError={c.setError} />
    </>
  );
}
