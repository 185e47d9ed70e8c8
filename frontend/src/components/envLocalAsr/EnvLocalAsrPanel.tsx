import { useState } from "react";
import { isDefaultBundledAsrTarget } from "../../config/env";
import type { ProjectControllerApi } from "../../pages/useProjectController";
import { formatSupervisorPhaseLabel, type AsrEnvStatusRow } from "../../services/asr/asrEnvPresentation";
import { localAsrModelLabel } from "../../services/asr/localAsrModelCatalog";
import { CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { EnvPrefGroupShell } from "../env/EnvPrefBlocks";

export type EnvLocalAsrPanelSource = Pick<
  ProjectControllerApi,
  | "asrPresentation"
  | "asrCaps"
  | "asrSupervisor"
  | "localAsrModelCatalog"
  | "busy"
  | "prepareModelBusy"
  | "refreshAsrHealth"
  | "recoverIdleAsrSidecar"
  | "retryBundledAsrSidecar"
>;

function StatusRow({ row }: { row: AsrEnvStatusRow }) {
  const tone = row.ok && !row.warn ? "ok" : row.warn ? "warn" : "error";
  return (
    <li className="env-asr-status-row" data-row={row.id}>
      <span className="env-asr-status-row-label">{row.label}</span>
      <span className="env-asr-status-row-text">{row.text}</span>
      <span className={`status-dot status-tone-${tone}`} aria-label={tone === "ok" ? "正常" : tone === "warn" ? "注意" : "异常"} />
    </li>
  );
}

// The settings page "本机 ASR": the engine's state, its model and the engine actions.
export function EnvLocalAsrPanel({ c }: { c: EnvLocalAsrPanelSource }) {
  const p = c.asrPresentation;
  const [working, setWorking] = useState<"refresh" | "retry" | null>(null);
  const checking = p.health === "checking" || working === "refresh";
  const refreshLabel = checking ? "检测中…" : p.sidecarIdleSleeping || p.tone === "error" ? "重试检测" : "刷新状态";
  const run = (kind: "refresh" | "retry", action: () => Promise<void>) => {
    setWorking(kind);
    void action().finally(() => setWorking(null));
  };
  const refresh = () => run("refresh", p.sidecarIdleSleeping ? c.recoverIdleAsrSidecar : () => c.refreshAsrHealth(true));
  const engineModel = c.asrCaps?.funasr_loaded_model_id || c.asrCaps?.funasr_model_id || null;
  const selected = c.localAsrModelCatalog.selectedHubModelId;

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
        <ul className="env-asr-status-rows" aria-label="环境明细">
          {p.statusRows.map((row) => (
            <StatusRow key={row.id} row={row} />
          ))}
        </ul>
      </section>
      <EnvPrefGroupShell title="转写模型">
        <dl className="env-asr-facts">
          <dt>所选模型</dt>
          <dd>{localAsrModelLabel(selected)}</dd>
          <dt>侧车模型</dt>
          <dd>{engineModel ? localAsrModelLabel(engineModel) : "未报告"}</dd>
          <dt>侧车状态</dt>
          <dd>{c.asrSupervisor ? formatSupervisorPhaseLabel(c.asrSupervisor.phase) : "未读取"}</dd>
        </dl>
        {p.ffmpegWarning ? <p className="env-error">{p.ffmpegWarning}</p> : null}
      </EnvPrefGroupShell>
      {isDefaultBundledAsrTarget() ? (
        <EnvPrefGroupShell title="环境与维护" description="侧车无响应或卡住时，可重启安装包内置的推理侧车。">
          <div>
            <button
              type="button"
              className={CONTROL_BTN_SECONDARY_COMPACT}
              disabled={c.busy || c.prepareModelBusy || working !== null}
              onClick={() => run("retry", c.retryBundledAsrSidecar)}
            >
              {working === "retry" ? "正在重启…" : "重试内置侧车"}
            </button>
          </div>
        </EnvPrefGroupShell>
      ) : null}
    </div>
  );
}
