import type { ProjectImportDuplicateController } from "../../controllers/useProjectImportDuplicateController";
import { AttachImportTargetDialog } from "./AttachImportTargetDialog";
import { DuplicateImportConfirmDialog } from "./DuplicateImportConfirmDialog";

export type ImportDialogsSource = Pick<
  ProjectImportDuplicateController,
  | "duplicateImportConfirmOpen"
  | "duplicateImportChecking"
  | "duplicateImportCheck"
  | "cancelDuplicateImport"
  | "openExistingDuplicateImport"
  | "confirmDuplicateImportCopy"
  | "attachImportTargetOpen"
  | "attachImportTargetCandidates"
  | "attachImportTargetStem"
  | "cancelAttachImportTarget"
  | "confirmAttachImportTarget"
>;

// The duplicate question and the transcript target choice, driven by the import controller.
export function ImportDialogs({ c }: { c: ImportDialogsSource }) {
  return (
    <>
      <DuplicateImportConfirmDialog
        open={c.duplicateImportConfirmOpen}
        checking={c.duplicateImportChecking}
        check={c.duplicateImportCheck}
        onCancel={c.cancelDuplicateImport}
        onOpenExisting={c.openExistingDuplicateImport}
        onConfirmCopy={c.confirmDuplicateImportCopy}
      />
      <AttachImportTargetDialog
        open={c.attachImportTargetOpen}
        candidates={c.attachImportTargetCandidates}
        transcriptStem={c.attachImportTargetStem}
        onCancel={c.cancelAttachImportTarget}
        onSelect={c.confirmAttachImportTarget}
      />
    </>
  );
}
