import { IconBell } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import {
  useWelcomeActivityController,
  type ActivityWorkspace,
  type WelcomeActivityOptions,
} from "../../controllers/useWelcomeActivityController";
import { editorShortcutMenuHint } from "../../services/editor/editorShortcuts";
import { WelcomeActivityPanel } from "./WelcomeActivityPanel";

export type WelcomeActivityBellProps = WelcomeActivityOptions & {
  c: ActivityWorkspace;
  variant: "welcome" | "toolbar";
};

export function WelcomeActivityBell({ c, variant, ...options }: WelcomeActivityBellProps) {
  const ctl = useWelcomeActivityController(c, { ...options, inEditor: variant === "toolbar" });
  const panelId = variant === "toolbar" ? "editor-activity-panel" : "welcome-activity-panel";
  const { panel } = ctl;
  return (
    <div ref={panel.rootRef} className="activity-bell-root">
      <button
        type="button"
        className="activity-bell"
        aria-label="活动与提醒"
        title={`活动与提醒 (${editorShortcutMenuHint("workflow.openActivityInbox")})`}
        aria-expanded={panel.open}
        aria-controls={panel.open ? panelId : undefined}
        onClick={panel.toggle}
        onKeyDown={panel.onBellKeyDown}
      >
        <IconBell size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
        {ctl.showBadge ? <span className="activity-bell-badge" aria-hidden="true" /> : null}
      </button>
      {panel.open ? <WelcomeActivityPanel id={panelId} ctl={ctl} /> : null}
    </div>
  );
}
