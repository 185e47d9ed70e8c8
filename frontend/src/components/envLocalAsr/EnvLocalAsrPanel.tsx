import { useState, type ReactNode } from "react";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import type { AsrEnvStatusRow } from "../../services/asr/asrEnvPresentation";
import { CONTROL_BTN_LINK, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { EnvPrefGroupShell } from "../env/EnvPrefBlocks";
import { AsrAdvancedDiagnostics, type AsrAdvancedDiagnosticsSource } from "./AsrAdvancedDiagnostics";
import { AsrCacheSection } from "./AsrCacheSection";
import { AsrCudaBanner } from "./AsrCudaBanner";
import { EnvLocalAsrModelCard, type EnvLocalAsrModelCardSource } from "./EnvLocalAsrModelCard";
import { scrollToEnvSection } from "../../services/asr/envLocalAsrNavigation";
import { reportedEngineName, reportedModelLabel } from "../../services/asr/engineNaming";
import { LocalAsrSetupWizard, type LocalAsrSetupWizardSource } from "./LocalAsrSetupWizard";

export type EnvLocalAsrPanelSource = LocalAsrSetupWizardSource &
  EnvLocalAsrModelCardSource &
  AsrAdvancedDiagnosticsSource &
  Pick<ProjectControllerApi, "refreshAsrHealth" | "recoverIdleAsrSidecar" | "refreshAsrRuntimeInfo">;

type Collapsible = "env-asr-setup-wizard" | "env-asr-advanced-diagnostics" | "env-asr-cache";

const scrollTo = scrollToEnvSection;

function StatusRow({ row, action }: { row: AsrEnvStatusRow; action: { label: string; run: () => void } | null }) {
  const tone = row.ok && !row.warn ? "ok" : row.warn ? "warn" : "error";
  return (
    <li className="env-asr-status-row" data-row={row.id}>
      <span className="env-asr-status-row-label">{row.label}</span>
      <span className="env-asr-status-row-text">{row.text}</span>
      <span className={`status-dot status-tone-${tone}`} aria-label={tone === "ok" ? "正常" : tone === "warn" ? "注意" : "异常"} />
      {action ? (
        <button type="button" className={CONTROL_BTN_LINK} onClick={action.run}>
          {action.label}
        </button>
      ) : null}
    </li>
  );
}

function Fold({ id, title, open, onToggle, children }: { id: Collapsible; title: string; open: boolean; onToggle: (open: boolean) => void; children: ReactNode }) {
  return (
    <details id={id} className="env-asr-fold" open={open} onToggle={(event) => onToggle(event.currentTarget.open)}>
      <summary className="type-title env-asr-fold-title">{title}</summary>
      {open ? <div className="env-asr-fold-body">{children}</div> : null}
    </details>
  );
}

// The settings page "本机 ASR": status, the wizard while the engine is not ready, the model card
// and the utilities (wizard, advanced diagnostics, caches).
export function EnvLocalAsrPanel({ c }: { c: EnvLocalAsrPanelSource }) {
  const p = c.asrPresentation;
  const [refreshing, setRefreshing] = useState(false);
  const [open, setOpen] = useState<Record<Collapsible, boolean>>({
    "env-asr-setup-wizard": false,
    "env-asr-advanced-diagnostics": false,
    "env-asr-cache": false,
  });
  const toggle = (id: Collapsible) => (next: boolean) => setOpen((o) => (o[id] === next ? o : { ...o, [id]: next }));
  const healthError = p.health === "error";
  const mainWizard = !p.chipOk;
  const checking = p.health === "checking" || refreshing;
  const refreshLabel = checking ? "检测中…" : p.sidecarIdleSleeping || p.tone === "error" ? "重试检测" : "刷新状态";
  const refresh = () => {
    setRefreshing(true);
    const action = p.sidecarIdleSleeping ? c.recoverIdleAsrSidecar() : c.refreshAsrHealth(true);
    void action.finally(() => setRefreshing(false));
  };
  const wake = () => void c.recoverIdleAsrSidecar();
  const openWizardFold = () => {
    setOpen((o) => ({ ...o, "env-asr-setup-wizard": true }));
    scrollTo("env-asr-utilities");
  };

  const rowAction = (row: AsrEnvStatusRow): { label: string; run: () => void } | null => {
    if (row.ok && !row.warn) return null;
    const toWizard = healthError ? { label: "打开安装向导", run: () => scrollTo("env-asr-setup") } : null;
    if (p.sidecarIdleSleeping) return ["env", "ffmpeg", "runtime", "transcribe"].includes(row.id) ? { label: "恢复侧车", run: wake } : null;
    switch (row.id) {
      case "env":
        return toWizard ?? { label: "查看维护", run: () => scrollTo("env-asr-utilities") };
      case "ffmpeg":
        return toWizard ?? { label: "打开安装向导", run: openWizardFold };
      case "runtime":
      case "transcribe":
        return healthError ? { label: "恢复侧车", run: wake } : { label: "前往模型", run: () => scrollTo("env-asr-models") };
      default:
        return null;
    }
  };

  const rows = (
    <ul className="env-asr-status-rows" aria-label="环境明细">
      {p.statusRows.map((row) => (
        <StatusRow key={row.id} row={row} action={rowAction(row)} />
      ))}
    </ul>
  );
  const allOk = p.statusRows.every((row) => row.ok && !row.warn);
  const readyCount = p.statusRows.filter((row) => row.ok && !row.warn).length;

  return (
    <div className="env-page env-asr-page">
      <h2 className="type-heading env-page-title">本机 ASR</h2>
      <section className={`env-asr-banner env-asr-banner-${c.busy ? "warn" : p.tone}`} aria-label="本机 ASR 状态">
        <div className="env-asr-banner-head">
          <span className={`status-dot status-tone-${p.tone}`} aria-hidden="true" />
          <h3 className="type-title env-asr-banner-title">{p.bannerTitle}</h3>
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={checking || c.busy} onClick={refresh}>
            {refreshLabel}
          </button>
        </div>
        <p className="env-asr-banner-detail">{p.bannerDetail}</p>
        {allOk ? (
          <details className="env-asr-rows-fold">
            <summary>{`环境明细 · ${readyCount}/${p.statusRows.length} 就绪`}</summary>
            {rows}
          </details>
        ) : (
          rows
        )}
      </section>
      <AsrCudaBanner onRestart={() => void c.retryBundledAsrSidecar()} />
      {mainWizard ? (
        <section id="env-asr-setup" className="env-asr-section">
          <EnvPrefGroupShell title={p.sidecarIdleSleeping || healthError ? "安装向导" : "一键准备"}>
            <LocalAsrSetupWizard c={c} compact={healthError} />
          </EnvPrefGroupShell>
        </section>
      ) : null}
      <section id="env-asr-models" className="env-asr-section">
        <EnvPrefGroupShell title="转写模型">
          <EnvLocalAsrModelCard c={c} />
        </EnvPrefGroupShell>
      </section>
      {p.ffmpegWarning ? <p className="env-error">{p.ffmpegWarning}</p> : null}
      <section id="env-asr-utilities" className="env-asr-section">
        <EnvPrefGroupShell title="环境与维护">
          {!healthError && !mainWizard ? (
            <Fold id="env-asr-setup-wizard" title="安装向导" open={open["env-asr-setup-wizard"]} onToggle={toggle("env-asr-setup-wizard")}>
              <LocalAsrSetupWizard c={c} withIntro />
            </Fold>
          ) : null}
          <Fold id="env-asr-advanced-diagnostics" title="高级诊断" open={open["env-asr-advanced-diagnostics"]} onToggle={toggle("env-asr-advanced-diagnostics")}>
            <AsrAdvancedDiagnostics c={c} />
          </Fold>
          <Fold id="env-asr-cache" title="缓存管理" open={open["env-asr-cache"]} onToggle={toggle("env-asr-cache")}>
            <AsrCacheSection
              busy={c.busy}
              preparing={c.prepareModelBusy || c.prepareModelCancelling}
              fullRefresh={() => c.refreshAsrRuntimeInfo()}
              names={{ engine: reportedEngineName(c.asrCaps), model: reportedModelLabel(c.asrCaps) }}
            />
          </Fold>
        </EnvPrefGroupShell>
      </section>
    </div>
  );
}
