// The cache section of 本机 ASR: sizes of the model cache and of the project caches, clearing the
// model cache and the project caches whose records are gone.
import { useCallback, useState } from "react";
import { useMountedRef } from "../hooks/useMountedRef";
import {
  asrModelCacheInfo,
  clearAsrModelCache,
  clearOrphanWaveformPeaksCache,
  waveformPeaksCacheInfo,
  type AsrModelCacheInfo,
} from "../ipc/projectAsrMaintenanceApi";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { isShellRuntime } from "../ipc/runtime";
import type { WaveformPeaksCacheInfo } from "../ipc/waveformPeaksApi";
import { modelPrepareActivity } from "../services/asr/asrHealthResult";
import { showToast } from "../services/ui/toast";

export const CACHE_NEEDS_DESKTOP = "浏览器预览无法读取缓存信息，请在桌面应用中查看。";

// 0 or less is "0 B"; otherwise steps of 1024 up to `top`, no decimals for bytes, one from 10 on, two below.
export function formatCacheBytes(bytes: number, top: "TB" | "GB" = "TB"): string {
  if (!(bytes > 0)) return "0 B";
  const units = top === "TB" ? ["B", "KB", "MB", "GB", "TB"] : ["B", "KB", "MB", "GB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  if (unit === 0) return `${Math.round(value)} B`;
  return `${value.toFixed(value >= 10 ? 1 : 2)} ${units[unit]}`;
}

// The size in the messages after a clear: MB with one decimal from 0.1 MB on, else whole KB.
export function formatFreedBytes(bytes: number): string {
  if (!(bytes > 0)) return "0 B";
  const mb = bytes / (1024 * 1024);
  if (mb >= 0.1) return `${mb.toFixed(1)} MB`;
  return `${Math.round(bytes / 1024)} KB`;
}

export function orphanClearMessage(gc: { removed_file_sets: number; removed_project_dirs: number; freed_bytes: number }): string {
  const parts = [
    gc.removed_file_sets > 0 ? `${gc.removed_file_sets} 组旧波形` : null,
    gc.removed_project_dirs > 0 ? `${gc.removed_project_dirs} 个孤立项目目录` : null,
  ].filter((part): part is string => part !== null);
  if (parts.length === 0) return "未发现可清理的项目音频/波形缓存。";
  return `已清除 ${parts.join("、")}，释放约 ${formatFreedBytes(gc.freed_bytes)}。当前项目中的音频文件不受影响。`;
}

export function useAsrModelCacheController(fullRefresh: () => Promise<void>) {
  const [modelCache, setModelCache] = useState<AsrModelCacheInfo | null>(null);
  const [projectCache, setProjectCache] = useState<WaveformPeaksCacheInfo | null>(null);
  const [cacheBusy, setCacheBusy] = useState(false);
  const [cacheMessage, setCacheMessage] = useState("");
  const mounted = useMountedRef();

  const refreshCacheInfo = useCallback(async () => {
    if (!isShellRuntime()) {
      setModelCache(null);
      setProjectCache(null);
      setCacheMessage(CACHE_NEEDS_DESKTOP);
      return;
    }
    setCacheBusy(true);
    try {
      const [model, project] = await Promise.all([asrModelCacheInfo(), waveformPeaksCacheInfo()]);
      if (!mounted.current) return;
      setModelCache(model);
      setProjectCache(project);
      setCacheMessage("");
    } catch (error) {
      if (!mounted.current) return;
      setModelCache(null);
      setProjectCache(null);
      setCacheMessage(`读取缓存信息失败：${shellCommandErrorMessage(error)}。请在桌面应用中运行后重试。`);
    } finally {
      if (mounted.current) setCacheBusy(false);
    }
  }, [mounted]);

  const clearModelCache = useCallback(async () => {
    if (modelPrepareActivity.getState()) {
      showToast({ variant: "warning", message: "内置模型正在准备中，请等待完成后再清除缓存。" });
      return;
    }
    setCacheBusy(true);
    setCacheMessage("");
    try {
      const info = await clearAsrModelCache();
      if (!mounted.current) return;
      setModelCache(info);
      setCacheMessage(`已清除模型缓存。当前占用约 ${formatFreedBytes(info.total_bytes)}。可重新下载当前所选模型权重。`);
    } catch (error) {
      if (mounted.current) setCacheMessage(`清除模型缓存失败：${shellCommandErrorMessage(error)}`);
    } finally {
      if (mounted.current) setCacheBusy(false);
      await fullRefresh().catch(() => undefined);
    }
  }, [fullRefresh, mounted]);

  const clearOrphanProjectCaches = useCallback(async () => {
    setCacheBusy(true);
    setCacheMessage("");
    try {
      const result = await clearOrphanWaveformPeaksCache();
      if (!mounted.current) return;
      setProjectCache(result.cache);
      setCacheMessage(orphanClearMessage(result.gc));
    } catch (error) {
      if (mounted.current) setCacheMessage(`清除旧波形缓存失败：${shellCommandErrorMessage(error)}`);
    } finally {
      if (mounted.current) setCacheBusy(false);
    }
  }, [mounted]);

  return { modelCache, projectCache, cacheBusy, cacheMessage, refreshCacheInfo, clearModelCache, clearOrphanProjectCaches };
}

export type AsrModelCacheController = ReturnType<typeof useAsrModelCacheController>;
