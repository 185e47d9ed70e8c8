// "侧车组件": the downloadable engine runtime inside the setup wizard — its status, download
// progress, the install and maintenance buttons and the diagnostic tools. It holds no state: it is
// drawn from the latest installer diagnosis and opens whenever that needs the user's attention.
import type { LocalRuntimeDiagnose } from "../../ipc/localRuntimeApi";
import { buildRuntimeInstallPresentation, buildRuntimeMaintenanceActions } from "../../services/asr/localAsrSetupWizardPresentation";
import { CONTROL_BTN_LINK, CONTROL_BTN_PRIMARY_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";

export type LocalAsrRuntimeInstallPanelProps = {
  record: LocalRuntimeDiagnose;
  wizardBusy: boolean;
  externalSidecarReady?: boolean;
  onDownload: () => void;
  onCancel: () => void;
  onRefresh: () => void;
  onRevalidate: () => void;
  onClear: () => void;
  onRestorePrevious: () => void;
  onOpenDataFolder: () => void;
  onExportDiagnostics: () => void;
  onOpenManualGuide: () => void;
};

type ButtonProps = { label: string; onClick: () => void; disabled: boolean; className?: string };

function Button({ label, onClick, disabled, className = CONTROL_BTN_SECONDARY_COMPACT }: ButtonProps) {
  return (
    <button type="button" className={className} disabled={disabled} onClick={onClick}>
      {label}
    </button>
  );
}

export function LocalAsrRuntimeInstallPanel(props: LocalAsrRuntimeInstallPanelProps) {
  const { record, wizardBusy } = props;
  const p = buildRuntimeInstallPresentation(record, { externalSidecarReady: props.externalSidecarReady ?? false });
  const running = p.runtimeInstallRunning;
  const maintenance = buildRuntimeMaintenanceActions(record, wizardBusy, running);
  return (
    <details className="asr-runtime-panel" open={p.needsAttention} aria-label="侧车组件">
      <summary className="asr-runtime-summary">
        <span className="type-title">侧车组件</span>
        <span className="asr-runtime-short-status">{p.shortStatus}</span>
      </summary>
      <div className="asr-runtime-body">
        <p className="env-note asr-runtime-status-line">{p.statusLine}</p>
        {p.supplementalLines.map((line) => (
          <p key={line} className="env-note">
            {line}
          </p>
        ))}
        {p.alertLine ? <p className="env-note env-warning">{p.alertLine}</p> : null}
        {p.showDownloadProgress ? (
          <div className="asr-runtime-progress">
            <div className="asr-runtime-progress-caption">
              <span className="type-label">下载进度</span>
              <span className="asr-runtime-progress-label">{p.downloadProgressLabel}</span>
            </div>
            <progress
              className="asr-runtime-progress-bar"
              value={p.downloadProgressPercent}
              max={100}
              aria-label="侧车组件下载进度"
              aria-valuenow={p.downloadProgressPercent}
              aria-valuemin={0}
              aria-valuemax={100}
            />
          </div>
        ) : null}
        <div className="env-asr-subsection">
          <h4 className="type-label env-asr-subtitle">侧车操作</h4>
          <div className="asr-setup-actions">
            {p.showDownloadAction ? (
              <Button label="下载 / 修复" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={wizardBusy || running} onClick={props.onDownload} />
            ) : (
              <Button label="查看手动安装说明" className={CONTROL_BTN_LINK} disabled={wizardBusy} onClick={props.onOpenManualGuide} />
            )}
            {running ? <Button label="取消下载" disabled={wizardBusy} onClick={props.onCancel} /> : null}
            <Button label="刷新状态" disabled={wizardBusy} onClick={props.onRefresh} />
          </div>
        </div>
        {maintenance.showComponentMaintenance ? (
          <div className="env-asr-subsection">
            <h4 className="type-label env-asr-subtitle">组件维护</h4>
            <div className="asr-setup-actions">
              {maintenance.canRevalidate ? <Button label="重新验证" disabled={wizardBusy} onClick={props.onRevalidate} /> : null}
              {maintenance.canClear ? <Button label="清除组件" disabled={wizardBusy} onClick={props.onClear} /> : null}
              {maintenance.canRestorePrevious ? <Button label="恢复上一版本" disabled={wizardBusy} onClick={props.onRestorePrevious} /> : null}
            </div>
          </div>
        ) : null}
        <div className="env-asr-subsection">
          <h4 className="type-label env-asr-subtitle">诊断工具</h4>
          <div className="asr-setup-actions">
            <Button label="打开数据目录" disabled={wizardBusy} onClick={props.onOpenDataFolder} />
            <Button label="导出诊断包" disabled={wizardBusy} onClick={props.onExportDiagnostics} />
          </div>
        </div>
      </div>
    </details>
  );
}
