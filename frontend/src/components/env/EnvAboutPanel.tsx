import { IconRefresh } from "@tabler/icons-react";
import { useState } from "react";
import { useAppAboutInfo, type Loaded } from "../../controllers/useAppAboutInfo";
import type { ThirdPartyLicenses } from "../../ipc/appInfoApi";
import { isShellRuntime } from "../../ipc/runtime";
import {
  appUpdateUnsupportedMessage,
  checkForAppUpdate,
  downloadAndInstallAppUpdate,
  isAppUpdateSupportedForVersion,
  mapAppUpdateError,
} from "../../services/app/appUpdate";
import { clearAutoUpdateCheckFailure, useAutoUpdateCheckFailure } from "../../services/app/appUpdateAutoCheck";
import { formatAppBuildInfoForClipboard, formatPlatformLabel } from "../../services/startup/buildInfoFormat";
import { CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { toast } from "../../services/ui/toast";
import { formatChineseDateTime } from "../../services/text/chineseDateTime";
import { copyText } from "../../utils/clipboard";
import { BrandLockup } from "../brand/BrandLockup";

type UpdatePhase = "idle" | "checking" | "installing";

function LoadedText({ loaded, pick }: { loaded: Loaded<ThirdPartyLicenses>; pick: (l: ThirdPartyLicenses) => string }) {
  if (loaded.state === "loading") return <p className="env-note">加载中…</p>;
  if (loaded.state === "error") return <p className="env-error">{loaded.message}</p>;
  return <pre className="env-about-text">{pick(loaded.value)}</pre>;
}

async function runUpdateCheck(version: string, setPhase: (p: UpdatePhase) => void): Promise<void> {
  if (!isAppUpdateSupportedForVersion(version)) {
    toast.info(appUpdateUnsupportedMessage());
    return;
  }
  setPhase("checking");
  const result = await checkForAppUpdate(version);
  if (result.kind !== "error") clearAutoUpdateCheckFailure();
  if (result.kind === "unsupported") toast.info(appUpdateUnsupportedMessage(version));
  else if (result.kind === "upToDate") toast.success("当前已是最新版本");
  else if (result.kind === "error") toast.error(result.message);
  else {
    setPhase("installing");
    await downloadAndInstallAppUpdate(result.update).catch((error: unknown) => toast.error(mapAppUpdateError(error)));
  }
}

// The "关于" page of the settings window.
export function EnvAboutPanel() {
  const { info, licenses, opening, openGuide } = useAppAboutInfo();
  const [copying, setCopying] = useState(false);
  const [updatePhase, setUpdatePhase] = useState<UpdatePhase>("idle");
  const build = info.state === "ready" ? info.value : null;
  const shell = isShellRuntime();
  const autoCheckFailure = useAutoUpdateCheckFailure();

  const copyBuildInfo = () => {
    if (!build) return;
    setCopying(true);
    copyText(formatAppBuildInfoForClipboard(build))
      .then(() => toast.success("已复制版本信息"), toast.errorFromUnknown)
      .finally(() => setCopying(false));
  };
  const checkUpdate = () => {
    if (!build || updatePhase !== "idle") return;
    runUpdateCheck(build.version, setUpdatePhase)
      .catch((error: unknown) => toast.error(mapAppUpdateError(error)))
      .finally(() => setUpdatePhase("idle"));
  };

  return (
    <div className="env-page env-about">
      <section className="env-section">
        <h2 className="type-title env-section-title">关于</h2>
        <BrandLockup size="about" />
        {info.state === "loading" ? <p className="env-note">加载中…</p> : null}
        {info.state === "error" ? <p className="env-error">{info.message}</p> : null}
        {build ? (
          <p className="env-note">
            {build.productName} {build.version} · {formatPlatformLabel(build.platformOs, build.platformArch)}
          </p>
        ) : null}
        <div className="env-button-row">
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={!build || copying} onClick={copyBuildInfo}>
            {copying ? "复制中…" : "复制版本信息"}
          </button>
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={opening} onClick={openGuide}>
            {opening ? "打开中…" : "打开随包说明文档"}
          </button>
          {shell && build ? (
            <button type="button" className={CONTROL_BTN_SECONDARY} disabled={updatePhase !== "idle"} onClick={checkUpdate}>
              <IconRefresh size={14} stroke={2} aria-hidden="true" className={updatePhase !== "idle" ? "spinner" : undefined} />
              {updatePhase === "checking" ? "检查中…" : updatePhase === "installing" ? "安装中…" : "检查更新"}
            </button>
          ) : null}
        </div>
        {shell && build && !isAppUpdateSupportedForVersion(build.version) ? (
          <p className="env-note">{appUpdateUnsupportedMessage()}</p>
        ) : null}
        {autoCheckFailure ? (
          <p className="env-note">{`自动检查更新未成功（${formatChineseDateTime(autoCheckFailure.atMs)}）：${autoCheckFailure.message}`}</p>
        ) : null}
        <p className="env-note">「复制版本信息」与诊断包内 build-info.txt 字段一致（英文键名，便于技术支持识别）。</p>
      </section>
      <section className="env-section">
        <h2 className="type-title env-section-title">第三方组件</h2>
        <p className="env-note">按组件列出名称、著作权、许可类型与来源；正式许可全文见下一节。</p>
        <LoadedText loaded={licenses} pick={(l) => l.notices} />
      </section>
      <section className="env-section">
        <h2 className="type-title env-section-title">许可正文</h2>
        <LoadedText loaded={licenses} pick={(l) => l.licenseTexts} />
      </section>
    </div>
  );
}
