import { IconLoader2 } from "@tabler/icons-react";
import { CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { CspProgressFill } from "../csp/CspLayout";

export type PanelAsyncProgressProps =
  | { mode: "busy"; message: string }
  | {
      mode: "determinate";
      title: string;
      percent: number;
      providerLabel?: string;
      stepDetail?: string;
      stepLabel?: string;
      onCancel?: () => void;
    };

export function PanelAsyncProgress(props: PanelAsyncProgressProps) {
  if (props.mode === "busy") {
    return (
      <div className="panel-async-progress panel-async-progress-busy" role="status">
        <IconLoader2 className="spinner" size={18} stroke={2} aria-hidden="true" />
        <span>{props.message}</span>
      </div>
    );
  }
  const meta = [props.providerLabel, props.stepDetail].filter((part) => part !== undefined && part !== "").join(" · ");
  return (
    <div className="panel-async-progress" role="status">
      <div className="panel-async-progress-title">{props.title}</div>
      <div className="panel-async-progress-meta">{meta !== "" ? meta : `当前步骤：${props.stepLabel ?? ""}`}</div>
      <CspProgressFill percent={props.percent} />
      {props.onCancel ? (
        <div>
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} onClick={props.onCancel}>
            取消
          </button>
        </div>
      ) : null}
    </div>
  );
}
