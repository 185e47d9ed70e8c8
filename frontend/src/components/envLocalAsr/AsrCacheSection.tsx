import { useEffect, useState } from "react";
import { isDefaultBundledAsrTarget } from "../../config/env";
import { useMountedRef } from "../../hooks/useMountedRef";
import { openAppDataFolderOrShowError } from "../../services/asr/appDataFolder";
import { isShellRuntime } from "../../ipc/runtime";
import { formatCacheBytes, useAsrModelCacheController } from "../../controllers/useAsrModelCacheController";
import { CONTROL_BTN_DANGER_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { CompactConfirmDialog } from "../panel/CompactConfirmDialog";
import { withEngineName, withModelName } from "../../services/asr/engineNaming";

const NEEDS_DESKTOP = "清除缓存需要在桌面应用中运行。";

export type AsrCacheSectionProps = {
  busy: boolean;
  preparing: boolean;
  fullRefresh: () => Promise<void>;
  // What the running engine calls itself and its model, when one answers.
  names?: { engine: string | null; model: string | null };
};

const NO_NAMES = { engine: null, model: null };

function ClearAsrCacheConfirmDialog(props: {
  open: boolean;
  busy: boolean;
  totalBytes: number;
  names: { engine: string | null; model: string | null };
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const shipped = isDefaultBundledAsrTarget();
  const size = formatCacheBytes(props.totalBytes, "GB");
  const hint =
    props.totalBytes > 0
      ? shipped
        ? `当前缓存约 ${size}。清除后下次启动会从安装包重新复制内置模型。`
        : `当前缓存约 ${size}。清除后需重新「一键准备」。`
      : shipped
        ? "当前未检测到已复制的模型；清除后下次启动会从安装包重新复制。"
        : "当前未检测到已下载的模型权重；将仅整理应用数据目录下的 models/ 结构。";
  return (
    <CompactConfirmDialog
      id="clear-asr-model-cache-v4"
      title="清除模型缓存"
      open={props.open}
      busy={props.busy}
      onCancel={props.onCancel}
      onConfirm={props.onConfirm}
      confirmLabel="确认清除"
      busyConfirmLabel="清理中…"
      confirmVariant="danger"
      defaultWidth={360}
      fallbackHeight={232}
      bounds={{ minWidth: 280, minHeight: 200, maxWidth: 420 }}
      panelLayer={120}
    >
      <p className="type-body">
        {withEngineName(props.names.engine, "将删除应用数据目录中的", "模型缓存，不会删除数据库或项目文件。")}
        {shipped ? withModelName(props.names.model, " 清除后重启应用会重新从安装包复制内置", "。") : ""}
      </p>
      <p className="env-framed-hint">{hint}</p>
    </CompactConfirmDialog>
  );
}

function FactRows({ rows }: { rows: [string, string][] }) {
  return (
    <dl className="env-asr-facts">
      {rows.map(([term, value]) => (
        <div key={term} className="env-asr-fact">
          <dt>{term}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

// "缓存管理": sizes of the model and project caches with their clean-ups.
export function AsrCacheSection({ busy, preparing, fullRefresh, names = NO_NAMES }: AsrCacheSectionProps) {
  const cache = useAsrModelCacheController(fullRefresh);
  const [dialogOpen, setDialogOpen] = useState(false);
  const mounted = useMountedRef();
  const shell = isShellRuntime();
  const { refreshCacheInfo } = cache;
  useEffect(() => void refreshCacheInfo(), [refreshCacheInfo]);
  const m = cache.modelCache;
  const pc = cache.projectCache;
  const unread = "未读取";
  const manifest = !m ? unread : m.manifest_path ? (m.manifest_exists ? "已配置，文件存在" : "已配置，但文件不存在") : "未配置";
  const clearLocked = !shell || busy || cache.cacheBusy || preparing;
  const clearLabel = (label: string) => (cache.cacheBusy ? "清理中…" : label);
  return (
    <div className="env-asr-cache">
      <p className="env-note">查看模型缓存与项目音频/波形缓存占用；删除项目或文件后会自动清理对应副本。</p>
      <h4 className="type-label env-asr-subtitle">模型缓存</h4>
      <FactRows
        rows={[
          ["缓存目录", m?.models_root ?? unread],
          ["当前占用", m ? formatCacheBytes(m.total_bytes) : unread],
          ["权重子目录", m?.modelscope_cache ?? unread],
          ["HuggingFace", m?.huggingface_cache ?? unread],
          ["清单校验", manifest],
        ]}
      />
      {m?.manifest_path ? <p className="env-note">manifest 路径：{m.manifest_path}</p> : null}
      {m?.manifest_path && !m.manifest_exists ? (
        <p className="env-note env-warning">
          已设置 KERNO_MODEL_VERIFY_MANIFEST，但该路径下没有文件。请在此路径创建一个 JSON 文件（内容可以是空列表 []），然后点「刷新缓存信息」。
        </p>
      ) : null}
      <p className="env-note">
        {withModelName(names.model, "占用只统计应用数据目录下的 models/（安装包会从安装目录复制", "，无需下载）；未设置 KERNO_MODELS_ROOT 手动启动的侧车可能把权重放在别处。")}
      </p>
      <p className="env-note">清单状态读取自桌面进程的 KERNO_MODEL_VERIFY_MANIFEST（相对路径以上面的缓存目录为基准）。</p>
      <h4 className="type-label env-asr-subtitle">项目缓存</h4>
      <FactRows
        rows={[
          ["项目缓存目录", pc?.projects_root ?? unread],
          ["项目缓存总占用", pc ? formatCacheBytes(pc.total_bytes) : unread],
          [
            "可清理旧缓存",
            pc ? `${formatCacheBytes(pc.orphan_bytes)} · ${pc.orphan_file_sets} 组波形 · ${pc.orphan_project_dirs} 个孤立项目` : unread,
          ],
        ]}
      />
      <p className="env-note">包含项目内复制的音频与预计算波形（projects/*/peaks）。删除项目/文件时会自动清理；此处仅补清数据库已不存在但仍留在磁盘上的副本。</p>
      {!shell ? <p className="env-note env-warning">{NEEDS_DESKTOP}</p> : null}
      {cache.cacheMessage ? (
        <p className="env-note env-asr-cache-message" role="status">
          {cache.cacheMessage}
        </p>
      ) : null}
      <div className="env-asr-cache-actions">
        <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={busy || cache.cacheBusy} onClick={() => void cache.refreshCacheInfo()}>
          {cache.cacheBusy ? "处理中…" : "刷新缓存信息"}
        </button>
        <button
          type="button"
          className={CONTROL_BTN_SECONDARY_COMPACT}
          disabled={clearLocked}
          title={shell ? undefined : NEEDS_DESKTOP}
          onClick={() => void cache.clearOrphanProjectCaches()}
        >
          {clearLabel("清除项目旧缓存")}
        </button>
        <button
          type="button"
          className={CONTROL_BTN_DANGER_COMPACT}
          disabled={clearLocked}
          title={shell ? undefined : NEEDS_DESKTOP}
          onClick={() => setDialogOpen(true)}
        >
          {clearLabel("清除模型缓存")}
        </button>
        <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={busy} onClick={() => void openAppDataFolderOrShowError()}>
          打开数据目录
        </button>
      </div>
      <ClearAsrCacheConfirmDialog
        open={dialogOpen}
        busy={cache.cacheBusy}
        totalBytes={m?.total_bytes ?? 0}
        names={names}
        onCancel={() => setDialogOpen(false)}
        onConfirm={() => void cache.clearModelCache().finally(() => mounted.current && setDialogOpen(false))}
      />
    </div>
  );
}
