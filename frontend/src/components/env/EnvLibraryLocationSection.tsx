import { useMediaBaseDirController } from "../../controllers/useMediaBaseDirController";
import { CONTROL_BTN_GHOST, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { CompactConfirmDialog } from "../panel/CompactConfirmDialog";
import { EnvPrefGroupShell } from "./EnvPrefBlocks";

const RELOCATE_TEXTS = {
  title: "搬迁媒体库",
  confirm: "搬迁",
  busyConfirm: "正在搬迁…",
  lead: (n: number) => `将把 ${n} 个音频文件（及波形缓存）搬到：`,
  note: "搬迁时会停止当前音频播放。若目标在网盘，请设为「始终保留在此设备」。目录将含波形缓存。项目与数据库仍在本机。",
};
const RECONNECT_TEXTS = {
  title: "重新连接媒体库",
  confirm: "重新连接",
  busyConfirm: "正在连接…",
  lead: (n: number) => `旧目录不可达，无法搬迁 ${n} 个音频文件。将尝试在新位置按原有结构重新连接已存在的文件：`,
  note: "未在新位置找到的文件仍会显示为缺失，可稍后手动补齐或重新导入。项目与数据库仍在本机。",
};

// Where new recordings are stored; moving a library that holds media asks first.
export function EnvLibraryLocationSection() {
  const { info, error, busy, pending, onPick, onReset, cancelPending, confirmPending } = useMediaBaseDirController();
  const texts = info?.unavailable ? RECONNECT_TEXTS : RELOCATE_TEXTS;
  return (
    <EnvPrefGroupShell title="内容库位置" description="新导入音频的存放目录。">
      <p className="library-location-path">
        <span className="library-location-dir">{info ? info.mediaBaseDir : "加载中…"}</span>
        {info && !info.isCustom ? <span className="library-location-default">默认</span> : null}
      </p>
      {info?.unavailable ? (
        <p className="library-location-alert" role="alert">
          目录不可达（可能已被删除、移动或所在磁盘未挂载）。可点击「恢复默认」或「选择…」重新连接。
        </p>
      ) : null}
      <div className="env-button-row">
        <button type="button" className={CONTROL_BTN_SECONDARY} disabled={busy} onClick={() => void onPick()}>
          选择…
        </button>
        <button type="button" className={`${CONTROL_BTN_GHOST} library-location-reset`} disabled={busy || !info?.isCustom} onClick={() => void onReset()}>
          恢复默认
        </button>
      </div>
      {error && !pending ? (
        <p className="library-location-alert" role="alert">
          {error}
        </p>
      ) : null}
      <CompactConfirmDialog
        id="media-base-relocate"
        open={pending !== null}
        title={texts.title}
        confirmLabel={texts.confirm}
        busyConfirmLabel={texts.busyConfirm}
        cancelLabel="取消"
        busy={busy}
        defaultWidth={420}
        fallbackHeight={220}
        panelLayer={120}
        scrimClassName="library-location-scrim"
        onCancel={cancelPending}
        onConfirm={confirmPending}
      >
        <div className="library-location-confirm">
          <p className="dialog-text">{texts.lead(pending?.summary.fileCount ?? 0)}</p>
          <p className="library-location-dir">{pending?.path ?? "应用数据目录（默认）"}</p>
          <p className="dialog-hint">{texts.note}</p>
          {error ? (
            <p className="library-location-alert" role="alert">
              {error}
            </p>
          ) : null}
        </div>
      </CompactConfirmDialog>
    </EnvPrefGroupShell>
  );
}
