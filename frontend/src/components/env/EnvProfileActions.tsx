// The settings window's profile page: export the settings as a profile file, import one back.
import { IconDownload, IconUpload } from "@tabler/icons-react";
import { useState } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import { exportSettingsProfileFile, importSettingsProfileFile } from "../../services/profile/settingsProfileFile";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { toast } from "../../services/ui/toast";

type ProfileAction = "idle" | "export" | "import";

export type EnvProfileActionsProps = { busy?: boolean; onImported?: () => void };

export function EnvProfileActions({ busy = false, onImported }: EnvProfileActionsProps) {
  const [action, setAction] = useState<ProfileAction>("idle");
  const disabled = busy || action !== "idle";

  const run = async (which: Exclude<ProfileAction, "idle">, work: () => Promise<void>) => {
    setAction(which);
    try {
      await work();
    } catch (error) {
      toast.errorFromUnknown(error);
    } finally {
      setAction("idle");
    }
  };

  const onExport = () =>
    run("export", async () => {
      const path = await exportSettingsProfileFile();
      if (path !== null) toast.success(`已导出配置文件：${path}`);
    });

  const onImport = () =>
    run("import", async () => {
      if (!(await importSettingsProfileFile())) return;
      onImported?.();
      toast.success("已导入；若本机无对应密钥，请在各页重新保存。");
    });

  return (
    <div className="env-page">
      <section className="env-section">
        <h2 className="type-title env-section-title">导出与导入</h2>
        <p className="env-note">不含已保存密钥明文；含 LLM / 在线 STT、转写编辑偏好（含文稿跟随播放）、本机 ASR 模型选择。请勿在提示词中粘贴密钥，导入后请逐页确认密钥与探测。</p>
        <div className="env-button-row">
          <button type="button" className={CONTROL_BTN_PRIMARY} disabled={disabled} onClick={() => void onExport()}>
            <IconDownload size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
            {action === "export" ? "导出中…" : "导出配置"}
          </button>
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={disabled} onClick={() => void onImport()}>
            <IconUpload size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
            {action === "import" ? "导入中…" : "导入配置"}
          </button>
        </div>
      </section>
    </div>
  );
}
