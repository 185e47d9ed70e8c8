import { useEffect, useState } from "react";
import { readThirdPartyLicenses } from "../../ipc/appInfoApi";
import { humanizeInvokeError } from "../../services/ui/humanizeInvokeError";
import { CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";
import { PanelAsyncProgress } from "../widgets/PanelAsyncProgress";

type Notices = { state: "loading" } | { state: "ready"; text: string } | { state: "failed"; message: string };

// The licence notices of the components the application ships.
export function AboutDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [notices, setNotices] = useState<Notices>({ state: "loading" });

  useEffect(() => {
    if (!open) return;
    let live = true;
    setNotices({ state: "loading" });
    readThirdPartyLicenses().then(
      (licenses) => live && setNotices({ state: "ready", text: licenses.notices }),
      (error: unknown) => live && setNotices({ state: "failed", message: humanizeInvokeError(error) }),
    );
    return () => {
      live = false;
    };
  }, [open]);

  return (
    <CompactFloatingDialog
      id="about"
      title="关于"
      open={open}
      onClose={onClose}
      fallbackHeight={520}
      defaultWidth={560}
      fit="fill"
      footer={
        <button type="button" className={CONTROL_BTN_SECONDARY} onClick={onClose}>
          关闭
        </button>
      }
    >
      {notices.state === "loading" ? <PanelAsyncProgress mode="busy" message="正在读取…" /> : null}
      {notices.state === "failed" ? (
        <p className="about-error" role="alert">
          {notices.message}
        </p>
      ) : null}
      {notices.state === "ready" ? <pre className="about-notices">{notices.text}</pre> : null}
    </CompactFloatingDialog>
  );
}
