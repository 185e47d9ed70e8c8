import { useState } from "react";
import type { ProjectSummary } from "../../ipc/projectTypes";
import type { CreateProjectSource } from "../../controllers/useProjectCreateController";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";
import { ProjectNameField } from "./ProjectNameField";

export type CreateProjectModalProps = {
  open: boolean;
  onClose: () => void;
  projects: ProjectSummary[];
  newName: string;
  workspaceBusy: boolean;
  createProjectFromDialog: (source: CreateProjectSource, typedName: string) => Promise<boolean>;
};

function CreateProjectForm(props: CreateProjectModalProps) {
  const [name, setName] = useState(props.newName);
  const [running, setRunning] = useState(false);
  const disabled = running || props.workspaceBusy;

  const run = (source: CreateProjectSource) => {
    if (disabled) return;
    setRunning(true);
    props
      .createProjectFromDialog(source, name)
      .then((created) => {
        if (created) props.onClose();
      })
      .finally(() => setRunning(false));
  };

  return (
    <CompactFloatingDialog
      id="create-project-modal-v2"
      title="新建项目"
      open
      onClose={props.onClose}
      defaultWidth={392}
      fallbackHeight={340}
      bounds={{ minWidth: 340, minHeight: 260, maxWidth: 440, maxHeight: 480 }}
      footer={
        <>
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={disabled} onClick={props.onClose}>
            取消
          </button>
          <button type="submit" form="create-project-form" className={CONTROL_BTN_PRIMARY} disabled={disabled}>
            {running ? "创建中…" : "创建空项目"}
          </button>
        </>
      }
    >
      <form
        id="create-project-form"
        className="dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          run("empty");
        }}
      >
        <ProjectNameField
          value={name}
          onChange={setName}
          projects={props.projects}
          duplicateLead="已有同名项目「{}」。仍可创建，或使用"
          hint="可先建空项目，或导入首个音频 / 文本文件。"
          autoFocus
          disabled={disabled}
        />
        <div className="dialog-divider" role="separator">
          <span>导入首个文件</span>
        </div>
        <div className="dialog-button-row">
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={disabled} onClick={() => run("audio")}>
            导入音频
          </button>
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={disabled} onClick={() => run("text")}>
            导入文本
          </button>
        </div>
      </form>
    </CompactFloatingDialog>
  );
}

export function CreateProjectModal(props: CreateProjectModalProps) {
  return props.open ? <CreateProjectForm {...props} /> : null;
}
