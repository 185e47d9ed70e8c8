import { useCallback, useEffect, useState } from "react";
import { asrCancelCudaSidecarDownload, asrCudaSidecarStatus, asrDownloadCudaSidecar, isAsrCudaInstallRunning, type AsrCudaSidecarStatus } from "../ipc/asrCudaApi";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { isShellRuntime } from "../ipc/runtime";
import { sleep } from "../utils/sleep";

const NOT_STARTED: Record<string, string> = {
  already_running: "GPU 组件下载已在进行中。",
  platform_unsupported: "当前平台不支持 GPU 加速组件下载。",
  lrc_download_running: "本机语音识别组件正在下载或修复，请稍后再下载 GPU 加速组件。",
};

async function readStatus(): Promise<AsrCudaSidecarStatus | null> {
  if (!isShellRuntime()) return null;
  return asrCudaSidecarStatus().catch(() => null);
}

// The accelerated engine: its status, the download with its progress and the cancel.
export function useAsrCudaSidecarRecommend() {
  const [status, setStatus] = useState<AsrCudaSidecarStatus | null>(null);
  const [starting, setStarting] = useState(false);
  const [message, setMessage] = useState("");
  const refresh = useCallback(async () => setStatus(await readStatus()), []);
  const running = isAsrCudaInstallRunning(status?.install.phase);
  useEffect(() => void refresh(), [refresh]);
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => void refresh(), 500);
    return () => clearInterval(timer);
  }, [running, refresh]);

  const start = useCallback(async () => {
    setStarting(true);
    setMessage("");
    try {
      const answer = await asrDownloadCudaSidecar();
      if (!answer.started) {
        setMessage(NOT_STARTED[answer.reason ?? ""] ?? "无法开始下载 GPU 加速组件。");
        return;
      }
      for (let i = 0; i < 600; i++) {
        await sleep(1_000);
        const now = await readStatus();
        setStatus(now);
        if (!now || isAsrCudaInstallRunning(now.install.phase)) continue;
        if (now.install.phase === "installed" || now.cudaInstalled) setMessage("GPU 加速组件已安装。请点击「重启侧车」以启用加速；失败时仍可使用 CPU。");
        else if (now.install.phase === "cancelled") setMessage("已取消下载；不影响 CPU 转写。");
        else setMessage(now.install.message || "GPU 组件安装失败；将继续使用 CPU 转写，不影响现有功能。");
        break;
      }
    } catch (error) {
      setMessage(shellCommandErrorMessage(error) || "GPU 组件下载失败；将继续使用 CPU 转写。");
    } finally {
      setStarting(false);
      await refresh();
    }
  }, [refresh]);

  const cancel = useCallback(async () => {
    await asrCancelCudaSidecarDownload().catch(() => undefined);
    await refresh();
  }, [refresh]);

  return { status, running: running || starting, message, start, cancel };
}
