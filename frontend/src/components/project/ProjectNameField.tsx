import { useRef } from "react";
import type { ProjectSummary } from "../../ipc/projectTypes";
import { CONTROL_BTN_LINK, CONTROL_TEXT_INPUT } from "../../services/theme/styleConstants";
import { FALLBACK_PROJECT_NAME, findDuplicateProjectNames, suggestUniqueProjectName } from "../../services/project/projectDuplicateName";

export type ProjectNameFieldProps = {
  value: string;
  onChange: (name: string) => void;
  projects: ProjectSummary[];
  excludeId?: string;
  // The warning's words before the suggested name, with {} for the duplicate's name.
  duplicateLead: string;
  hint?: string;
  autoFocus?: boolean;
  disabled?: boolean;
};

// "项目名称" with the duplicate warning and a one-click free name.
export function ProjectNameField(props: ProjectNameFieldProps) {
  // The name shown when the field opens is selected by its first focus, so typing replaces it.
  const selectedOnce = useRef(false);
  const duplicate = findDuplicateProjectNames(props.projects, props.value, props.excludeId)[0];
  return (
    <>
      <label className="dialog-field">
        <span className="dialog-field-label">项目名称</span>
        <input
          className={CONTROL_TEXT_INPUT}
          value={props.value}
          placeholder={FALLBACK_PROJECT_NAME}
          autoFocus={props.autoFocus}
          disabled={props.disabled}
          onFocus={(event) => {
            if (selectedOnce.current) return;
            selectedOnce.current = true;
            event.currentTarget.select();
          }}
          onChange={(event) => props.onChange(event.target.value)}
        />
      </label>
      {duplicate ? (
        <p className="dialog-warning">
          {props.duplicateLead.replace("{}", duplicate.name)}
          <button
            type="button"
            className={CONTROL_BTN_LINK}
            disabled={props.disabled}
            onClick={() => props.onChange(suggestUniqueProjectName(props.projects, props.value))}
          >
            {suggestUniqueProjectName(props.projects, props.value)}
          </button>
        </p>
      ) : props.hint ? (
        <p className="dialog-hint">{props.hint}</p>
      ) : null}
    </>
  );
}
