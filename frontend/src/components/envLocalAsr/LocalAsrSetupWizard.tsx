import { useDiagnosticExport } from "../../controllers/useDiagnosticExport";
import { openAppDataFolderOrShowError } from "../../services/asr/appDataFolder";
import { isShellRuntime } from "../../ipc/runtime";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import type { AsrSetupStepStatus } from "../../services/asr/asrSetupSteps";
import { wizardIntro } from "../../services/asr/engineNaming";
import { buildDiskMetaLine, isExternalSidecarSatisfyingSetup } from "../../services/asr/localAsrSetupWizardPresentation";
import { CONTROL_BTN_PRIMARY_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { openEnvManualSetupGuide } from "../../services/asr/envLocalAsrNavigation";
import { LocalAsrRuntimeInstallPanel } from "./LocalAsrRuntimeInstallPanel";

export type LocalAsrSetupWizardSource = Pick<
  ProjectControllerApi,
  | "busy"
  | "setupReport"
  | "setupSteps"
  | "setupBusy"
  | "setupDiagnoseBusy"
  | "setupMessage"
  | "setupOutcome"
  | "portConflict"
  | "prepareModelBusy"
  | "refreshSetupDiagnose"
  | "runOneClickAsrPrepare"
  | "acceptForeignPortService"
  | "asrPresentation"
  | "localRuntimeDiagnose"
  | "refreshLocalRuntimeDiagnose"
  | "downloadLocalRuntime"
  | "cancelLocalRuntime"
  | "revalidateLocalRuntime"
  | "clearLocalRuntime"
  | "restorePreviousLocalRuntime"
>;

const DOT_TONE: Record<AsrSetupStepStatus, string> = { ok: "ok", running: "running", error: "warn", skipped: "light", pending: "idle" };


const openDataFolder = () => void openAppDataFolderOrShowError();

// The setup wizard: one-click preparation, a fresh diagnosis, the adoption of a service on 8741,
// (unless compact) the steps and the model directory's free space, the runtime panel (or the
// button that checks for it) and the diagnostics export.
export function LocalAsrSetupWizard({ c, compact = false, withIntro = false }: { c: LocalAsrSetupWizardSource; compact?: boolean; withIntro?: boolean }) {
  const shell = isShellRuntime();
  const report = c.setupReport;
  const idle = !c.busy && !c.setupBusy && !c.setupDiagnoseBusy;
  const diagnostics = useDiagnosticExport();
  const diskLine = buildDiskMetaLine(report);
  const runtime = c.localRuntimeDiagnose;
  // Also in the compact wizard: no engine answering is when the runtime is installed or repaired.
  const runtimePanel = runtime ? (
    <LocalAsrRuntimeInstallPanel
      record={runtime}
      wizardBusy={!idle}
      externalSidecarReady={isExternalSidecarSatisfyingSetup(report, c.asrPresentation.transcribeReady, c.asrPresentation.sidecarIdleSleeping)}
      onDownload={() => void c.downloadLocalRuntime()}
      onCancel={() => void c.cancelLocalRuntime()}
      onRefresh={() => void c.refreshLocalRuntimeDiagnose()}
      onRevalidate={() => void c.revalidateLocalRuntime()}
      onClear={() => void c.clearLocalRuntime()}
      onRestorePrevious={() => void c.restorePreviousLocalRuntime()}
      onOpenDataFolder={openDataFolder}
      onExportDiagnostics={() => void diagnostics.exportDiagnostics()}
      onOpenManualGuide={openEnvManualSetupGuide}
    />
  ) : (
    <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={!shell} onClick={() => void c.refreshLocalRuntimeDiagnose()}>
      检查侧车组件
    </button>
  );
  return (
    <div className="asr-setup-wizard" data-outcome={c.setupOutcome}>
      {withIntro ? <p className="env-note">{wizardIntro(report?.health.modelLabel)}</p> : null}
      <div className="asr-setup-actions">
        <button
          type="button"
          className={CONTROL_BTN_PRIMARY_COMPACT}
          disabled={!shell || !idle || c.prepareModelBusy}
          onClick={() => void c.runOneClickAsrPrepare()}
        >
          {c.setupBusy ? "准备中…" : "一键准备"}
        </button>
        <button
          type="button"
          className={CONTROL_BTN_SECONDARY_COMPACT}
          disabled={!shell || c.setupBusy || c.setupDiagnoseBusy}
          onClick={() => void c.refreshSetupDiagnose({ resetSteps: true, touchUi: true })}
        >
          {c.setupDiagnoseBusy ? "诊断中…" : "刷新诊断"}
        </button>
        {c.portConflict ? (
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={!idle} onClick={() => void c.acceptForeignPortService()}>
            使用当前 8741 服务
          </button>
        ) : null}
      </div>
      {c.setupMessage ? (
        <p className={`asr-setup-message asr-setup-message-${c.setupOutcome}`} role="status">
          {c.setupMessage}
        </p>
      ) : null}
      {c.portConflict ? <p className="env-note env-warning">8741 端口被占用。若已是 kerno-asr 可点「使用当前 8741 服务」，否则结束占用进程后重试。</p> : null}
      {report ? null : <p className="env-note">尚未诊断；可先刷新环境，或直接一键准备。</p>}
      {compact ? null : (
        <>
          <ol className="asr-setup-steps" aria-label="准备步骤">
            {c.setupSteps.map((step) => (
              <li key={step.id} className="asr-setup-step" data-step={step.id} data-status={step.status}>
                <span className={`asr-setup-step-dot asr-setup-step-dot-${DOT_TONE[step.status]}`} aria-hidden="true" />
                <span className="asr-setup-step-label">{step.label}</span>
                <span className="asr-setup-step-detail">{step.detail}</span>
              </li>
            ))}
          </ol>
          {diskLine ? <p className="env-note">{diskLine}</p> : null}
        </>
      )}
      {runtimePanel}
      <div className="asr-setup-actions" role="group" aria-label="诊断工具">
        <button
          type="button"
          className={CONTROL_BTN_SECONDARY_COMPACT}
          disabled={!shell || c.setupBusy || c.setupDiagnoseBusy || diagnostics.exporting}
          onClick={() => void diagnostics.exportDiagnostics()}
        >
          {diagnostics.exporting ? "导出中…" : "导出诊断包"}
        </button>
      </div>
    </div>
  );
}
