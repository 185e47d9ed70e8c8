// The settings window's quality page: evaluation runs, the last report against the baseline,
// and the correction-memory export.
import { IconDownload, IconFileUpload, IconPlayerPlay, IconRefresh, IconTarget } from "@tabler/icons-react";
import { useState } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { QualityEvalReportItem } from "../../ipc/qualityApi";
import { useQualityEvalController } from "../../controllers/useQualityEvalController";
import {
  formatCerDelta,
  formatFinishedAt,
  formatGateDelta,
  formatQualityCer,
  formatQualityPct,
} from "../../services/quality/qualityEvalReport";
import { readShellManagesBundledSidecarSync } from "../../services/startup/shellCapabilities";
import { CONTROL_BTN_GHOST, CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";

const icon = { size: ICON_SIZE.sm, stroke: ICON_STROKE, "aria-hidden": true } as const;

const itemState = (item: QualityEvalReportItem) => item.error || (item.skipped ? `已跳过：${item.skipped}` : "正常");

export function EnvQualityPanel({ busy: appBusy = false }: { busy?: boolean }) {
  const c = useQualityEvalController();
  const [redact, setRedact] = useState(true);
  const disabled = appBusy || c.busy;
  const managesEngine = readShellManagesBundledSidecarSync();

  const exportMemory = () => {
    const question = redact
      ? "将导出脱敏 JSONL（仅保留字数，不含原文）。继续？"
      : "将导出完整纠错记忆原文。仅用于本地分析，请勿分享未脱敏文件。继续？";
    if (window.confirm(question)) c.exportMemoryJsonl(redact);
  };

  const values: [string, string][] = c.summary
    ? [
        ["评测条目", String(c.summary.itemCount)],
        ["平均字错率", formatQualityCer(c.summary.meanCer)],
        ["平均术语命中", formatQualityPct(c.summary.meanTermHit)],
        [`门禁 ${c.summary.gateItemId}`, formatQualityPct(c.summary.gateTermHit)],
        ...(c.delta
          ? ([
              ["Δ 平均字错率（相对基线）", formatCerDelta(c.delta.meanCerDelta)],
              ["Δ 制控术语命中", formatGateDelta(c.delta.gateTermHitDelta)],
            ] as [string, string][])
          : []),
        ["完成时间", formatFinishedAt(c.report?.finishedAtMs)],
        ["失败条目", String(c.summary.errorCount)],
      ]
    : [];

  return (
    <div className="env-page env-quality">
      {c.busy ? (
        <div className="env-quality-overlay">
          <div className="env-quality-overlay-card" role="status">
            <h3 className="type-title">评测进行中</h3>
            <p className="env-note">{c.status || "请稍候…"}</p>
          </div>
        </div>
      ) : null}
      <section className="env-section">
        <h2 className="type-title env-section-title">质量评测</h2>
        <p className="env-note">展示最近一次评测批跑摘要（字错率 / 术语命中）。发版前请运行制控专名门禁样例，并可选设定回归基线。</p>
        <div className="env-button-row">
          <button type="button" className={CONTROL_BTN_PRIMARY} disabled={disabled} onClick={() => c.runEval()}>
            <IconPlayerPlay {...icon} />
            运行全量评测
          </button>
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={disabled} onClick={c.runGateEval}>
            <IconTarget {...icon} />
            制控专名门禁
          </button>
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={disabled} onClick={c.importReport}>
            <IconFileUpload {...icon} />
            导入报告
          </button>
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={disabled || !c.report} onClick={c.setBaselineFromLast}>
            设为回归基线
          </button>
          <button type="button" className={CONTROL_BTN_GHOST} disabled={disabled} onClick={() => void c.refresh()}>
            <IconRefresh {...icon} />
            刷新
          </button>
        </div>
        {c.status ? <p className="env-quality-status">{c.status}</p> : null}
        {c.error ? (
          <p className="env-error" role="alert">
            {c.error}
          </p>
        ) : null}
        {c.summary ? (
          <dl className="env-quality-summary">
            {values.map(([label, value]) => (
              <div key={label} className="env-quality-value">
                <dt className="env-note">{label}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
        ) : (
          <p className="env-note">
            尚无评测报告。请确保本机 ASR 已就绪，或{managesEngine ? "点「导入报告」选择评测 JSON 文件。" : "在仓库根执行评测命令后导入报告。"}
          </p>
        )}
        {c.reportPath ? <p className="env-note">报告路径：{c.reportPath}</p> : null}
        {c.report && c.report.items.length > 0 ? (
          <table className="env-quality-table">
            <thead>
              <tr>
                <th>条目 ID</th>
                <th>字错率</th>
                <th>术语命中</th>
                <th>状态</th>
              </tr>
            </thead>
            <tbody>
              {c.report.items.map((item, index) => (
                <tr key={`${item.id}-${index}`}>
                  <td>{item.id}</td>
                  <td>{formatQualityCer(item.cerChars)}</td>
                  <td>{formatQualityPct(item.termHitRate)}</td>
                  <td>{itemState(item)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : null}
      </section>
      <section className="env-section">
        <h2 className="type-title env-section-title">纠错记忆导出</h2>
        <label className="env-check">
          <input type="checkbox" checked={redact} disabled={disabled} onChange={(event) => setRedact(event.target.checked)} />
          导出时脱敏（不写入原文，仅字数）
        </label>
        <div className="env-button-row">
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={disabled} onClick={exportMemory}>
            <IconDownload {...icon} />
            导出纠错记忆（JSONL）
          </button>
        </div>
      </section>
      {managesEngine ? null : <p className="env-note">终端等价命令见评测文档（eval:run / 热词对照）。</p>}
    </div>
  );
}
