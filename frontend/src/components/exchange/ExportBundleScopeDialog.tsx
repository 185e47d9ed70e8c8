// "导出内容包": the choice between the current project and the whole library as a bundle.
import type { ExportBundleScope } from "../../controllers/useExportController";
import { CONTROL_BTN_PRIMARY_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";
import { DeliveryOption } from "./DeliveryOption";

export type ExportBundleScopeDialogProps = {
  open: boolean;
  busy: boolean;
  scope: ExportBundleScope;
  canExportCurrentProject: boolean;
  onScopeChange: (scope: ExportBundleScope) => void;
  onCancel: () => void;
  onConfirm: () => void;
};

export function ExportBundleScopeDialog(p: ExportBundleScopeDialogProps) {
  const cancel = () => {
    if (!p.busy) p.onCancel();
  };
  const confirmDisabled = p.busy || (p.scope === "project" && !p.canExportCurrentProject);
  const option = (scope: ExportBundleScope, label: string, hint: string, disabled: boolean) => (
    <DeliveryOption type="radio" name="export-bundle-scope" label={label} hint={hint} checked={p.scope === scope} disabled={disabled} onChange={() => p.onScopeChange(scope)} />
  );
  return (
    <CompactFloatingDialog
      id="export-bundle-scope-v1"
      title="导出内容包"
      open={p.open}
      onClose={cancel}
      canEscapeClose={() => !p.busy}
      defaultWidth={420}
      fallbackHeight={240}
      bounds={{ minWidth: 360, minHeight: 200, maxWidth: 480, maxHeight: 380 }}
      fit="staticFit"
      footer={
        <>
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.busy} onClick={p.onCancel}>
            取消
          </button>
          <button type="button" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={confirmDisabled} onClick={p.onConfirm}>
            {p.busy ? "导出中…" : "选择保存位置…"}
          </button>
        </>
      }
    >
      <div className="delivery-options" role="radiogroup" aria-label="导出范围">
        {option(
          "project",
          "当前项目",
          p.canExportCurrentProject ? "打包整个当前项目：全部音轨、语段、peaks 与词表。" : "请先打开项目里的一个文件，以便带上正在编辑的语段。",
          p.busy || !p.canExportCurrentProject,
        )}
        {option("library", "整库（全部项目）", "打包库内全部项目，并带一份全局词表。", p.busy)}
      </div>
    </CompactFloatingDialog>
  );
}
