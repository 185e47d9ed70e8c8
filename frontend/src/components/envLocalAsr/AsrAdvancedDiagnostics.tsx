import { useState } from "react";
import { asrBaseUrl, isDefaultBundledAsrTarget } from "../../config/env";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import { CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { copyText } from "../../utils/clipboard";
import { withEngineName } from "../../services/asr/engineNaming";

export type AsrAdvancedDiagnosticsSource = Pick<
  ProjectControllerApi,
  | "busy"
  | "asrPresentation"
  | "asrCaps"
  | "bundledAsrDiag"
  | "asrModelCacheInfo"
  | "prepareModelBusy"
  | "funasrInstallMessage"
  | "asrPackaged"
  | "retryBundledAsrSidecar"
>;

// Commands that start the engine from a source checkout against the desktop's model directory.
export function manualEngineCommands(modelsRoot: string): string {
  const root = modelsRoot.trim() || "<应用数据目录>/models";
  return [
    "# 在 Kerno 源代码仓库根目录执行",
    "cmake -S . -B build-engine -G Ninja",
    "cmake --build build-engine --target kerno-asr-sidecar",
    `export KERNO_MODELS_ROOT="${root}"`,
    `export MODELSCOPE_CACHE="${root}/modelscope"`,
    "ASR_HOST=127.0.0.1 ASR_PORT=8741 build-engine/resources/bundled-asr/kerno-asr-sidecar/kerno-asr-sidecar",
  ].join("\n");
}

// "高级诊断": connection state, path warnings, model directories and the manual start commands.
export function AsrAdvancedDiagnostics({ c }: { c: AsrAdvancedDiagnosticsSource }) {
  const p = c.asrPresentation;
  const [status, setStatus] = useState("");
  const report = c.bundledAsrDiag;
  const showRetry = isDefaultBundledAsrTarget() && report !== null && !report.success && (report.attempted || Boolean(report.detail));
  const pathText = p.cachePathMismatchDetail ?? p.modelsOnDiskButSidecarBlindDetail;
  const desktopRoot = c.asrModelCacheInfo?.models_root ?? "";
  const commands = manualEngineCommands(desktopRoot);
  const copy = () => {
    copyText(commands).then(
      () => setStatus("已复制手动安装命令到剪贴板（请在终端粘贴执行）。"),
      () => undefined,
    );
  };
  return (
    <div className="env-asr-advanced">
      {p.health === "error" ? (
        <div className="env-asr-subsection">
          <h4 className="type-label env-asr-subtitle">连接状态</h4>
          <p className="env-note">基址 {asrBaseUrl}</p>
          {showRetry ? (
            <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={c.busy || c.prepareModelBusy} onClick={() => void c.retryBundledAsrSidecar()}>
              重试内置侧车
            </button>
          ) : null}
        </div>
      ) : null}
      {pathText ? (
        <div className="env-asr-subsection">
          <h4 className="type-label env-asr-subtitle">路径告警</h4>
          <p className="env-note env-warning">{pathText}</p>
        </div>
      ) : null}
      {p.health === "ok" && c.asrCaps ? (
        <div className="env-asr-subsection">
          <h4 className="type-label env-asr-subtitle">模型目录</h4>
          <p className="env-note">侧车 {c.asrCaps.kerno_models_root ?? "（未绑定）"}</p>
          {desktopRoot ? <p className="env-note">桌面缓存 {desktopRoot}</p> : null}
        </div>
      ) : null}
      <div className="env-asr-subsection">
        <h4 className="type-label env-asr-subtitle">手动调试</h4>
        <p className="env-note">
          主路径是上方的「一键准备」。只有开发环境，或安装包内置侧车无法使用时，才需要手动安装侧车依赖或在终端启动侧车。
        </p>
        <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} onClick={copy}>
          复制手动命令
        </button>
        {status ? <p className="env-note" role="status">{status}</p> : null}
        {c.funasrInstallMessage ? <pre className="env-asr-pre">{c.funasrInstallMessage}</pre> : null}
        {!c.asrPackaged && c.asrCaps?.ffmpeg_ok && !c.asrCaps.funasr_ready ? (
          <>
            <p className="env-note env-warning">
              {withEngineName(c.asrCaps.engine, "", "未就绪（stub：中文正文常为空）。可尝试安装依赖并重启 ASR；可选 KERNO_FUNASR_MODEL。")}
            </p>
            <pre className="env-asr-pre">{commands}</pre>
          </>
        ) : null}
      </div>
    </div>
  );
}
