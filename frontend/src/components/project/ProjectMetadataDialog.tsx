import { useState } from "react";
import type { ProjectSummary } from "../../ipc/projectTypes";
import type { WorkspaceProject } from "../../controllers/useProjectEditorState";
import type { ProjectMetadataForm } from "../../controllers/useProjectMutationController";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY, CONTROL_TEXT_INPUT } from "../../services/theme/styleConstants";
import { normalizeRecordedAtInput, RECORDED_AT_PLACEHOLDER } from "../../services/project/projectRecordedAt";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";
import { ProjectNameField } from "./ProjectNameField";

export type ProjectMetadataDialogProps = {
  open: boolean;
  afterCreate: boolean;
  project: WorkspaceProject | null;
  projects: ProjectSummary[];
  busy: boolean;
  onClose: () => void;
  onSave: (form: ProjectMetadataForm) => void;
};

const TEXT_FIELDS: readonly { key: Exclude<keyof ProjectMetadataForm, "name" | "recorded_at">; label: string; placeholder: string }[] = [
  { key: "narrator", label: "讲述人", placeholder: "主要说话人 / 被访者" },
  { key: "location", label: "地点", placeholder: "采集或内容相关地点" },
  { key: "subject", label: "主题", placeholder: "场次主题（可与项目名区分）" },
  { key: "transcriber", label: "转录人", placeholder: "转写 / 校对负责人" },
];

function formFromProject(project: WorkspaceProject): ProjectMetadataForm {
  return {
    name: project.name ?? "",
    recorded_at: project.recorded_at ?? "",
    narrator: project.narrator ?? "",
    location: project.location ?? "",
    subject: project.subject ?? "",
    transcriber: project.transcriber ?? "",
  };
}

export function ProjectRecordedAtField({ value, onChange, disabled }: { value: string; onChange: (v: string) => void; disabled?: boolean }) {
  return (
    <label className="dialog-field">
      <span className="dialog-field-label">时间</span>
      <input
        className={CONTROL_TEXT_INPUT}
        value={value}
        placeholder={RECORDED_AT_PLACEHOLDER}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
        onBlur={() => onChange(normalizeRecordedAtInput(value))}
      />
    </label>
  );
}

function MetadataForm(props: ProjectMetadataDialogProps & { project: WorkspaceProject }) {
  const [form, setForm] = useState(() => formFromProject(props.project));
  const set = (key: keyof ProjectMetadataForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  return (
    <CompactFloatingDialog
      id="project-metadata-dialog-v1"
      title="项目信息"
      open
      onClose={props.onClose}
      defaultWidth={440}
      fallbackHeight={560}
      bounds={{ minWidth: 360, minHeight: 420, maxWidth: 520, maxHeight: 720 }}
      shellPreset="findReplace"
      footer={
        <>
          <button type="button" className={CONTROL_BTN_SECONDARY} onClick={props.onClose}>
            {props.afterCreate ? "稍后填写" : "取消"}
          </button>
          <button type="submit" form="project-metadata-form" className={CONTROL_BTN_PRIMARY} disabled={props.busy}>
            {props.busy ? "保存中…" : "保存"}
          </button>
        </>
      }
    >
      <form
        id="project-metadata-form"
        className="dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (!props.busy) props.onSave({ ...form, recorded_at: normalizeRecordedAtInput(form.recorded_at) });
        }}
      >
        <p className="dialog-hint">
          {props.afterCreate
            ? "项目已创建。请填写项目名称与场次信息，便于归档与导出（全部可选，可稍后在 Hub 补充）。"
            : "记录场次元信息，便于归档与导出抬头。全部字段可选。"}
        </p>
        <ProjectNameField
          value={form.name}
          onChange={set("name")}
          projects={props.projects}
          excludeId={props.project.id}
          duplicateLead="已有同名项目「{}」。仍可保存，或使用建议名称："
          autoFocus={props.afterCreate}
        />
        <ProjectRecordedAtField value={form.recorded_at} onChange={set("recorded_at")} />
        {TEXT_FIELDS.map((field) => (
          <label key={field.key} className="dialog-field">
            <span className="dialog-field-label">{field.label}</span>
            <input
              className={CONTROL_TEXT_INPUT}
              value={form[field.key]}
              placeholder={field.placeholder}
              onChange={(event) => set(field.key)(event.target.value)}
            />
          </label>
        ))}
      </form>
    </CompactFloatingDialog>
  );
}

export function ProjectMetadataDialog(props: ProjectMetadataDialogProps) {
  if (!props.open || !props.project) return null;
  return <MetadataForm {...props} project={props.project} />;
}
