import { useAsrCudaSidecarRecommend } from "../../controllers/useAsrCudaSidecarRecommend";
import { CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";

// "GPU 加速（可选）": shown only where the platform offers the accelerated engine.
export function AsrCudaBanner({ onRestart }: { onRestart: () => void }) {
  const cuda = useAsrCudaSidecarRecommend();
  const s = cuda.status;
  if (!s?.platformSupported) return null;
  const install = s.install;
  const installedHint = s.cudaInstalled && s.nvidiaDetected && install.phase === "installed";
  if (!s.recommendDownload && !cuda.running && !cuda.message && !installedHint) return null;
  const percent =
    install.downloadedBytes !== null && install.totalBytes !== null && install.totalBytes > 0
      ? Math.min(100, Math.round((install.downloadedBytes / install.totalBytes) * 100))
      : null;
  return (
    <section className="env-asr-gpu-banner" aria-label="GPU 加速（可选）">
      <h3 className="type-title">GPU 加速（可选）</h3>
      {s.recommendDownload || cuda.running ? (
        <p className="env-note">检测到 NVIDIA 显卡，可下载 GPU 加速组件以加快本机转写。下载失败或取消时仍使用 CPU，不影响转写。</p>
      ) : null}
      {installedHint ? <p className="env-note">GPU 加速组件已就绪。若当前仍在使用 CPU，请重启侧车。</p> : null}
      {install.message ? <p className="env-note">{install.message}</p> : null}
      {cuda.message ? <p className="env-note">{cuda.message}</p> : null}
      {percent !== null ? <p className="env-note">下载进度 {percent}%</p> : null}
      <div className="env-asr-cache-actions">
        {s.recommendDownload || cuda.running ? (
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={cuda.running && install.phase !== "error"} onClick={() => void cuda.start()}>
            {cuda.running ? "下载中…" : "下载 GPU 加速组件"}
          </button>
        ) : null}
        {cuda.running ? (
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} onClick={() => void cuda.cancel()}>
            取消下载
          </button>
        ) : null}
        {installedHint ? (
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} onClick={onRestart}>
            重启侧车
          </button>
        ) : null}
      </div>
    </section>
  );
}
