import { IconListCheck, IconSettings } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE, PRODUCT_ICON } from "../../config/productIcons";
import { editorShortcutMenuHint } from "../../services/editor/editorShortcuts";
import { BrandLockup } from "../brand/BrandLockup";

export type WelcomeSidebarProps = {
  mode: "welcome" | "project";
  inEditor: boolean;
  busy: boolean;
  onHome: () => void;
  onOpenSettings: () => void;
  // Given only while the welcome checklist is dismissed.
  onRestoreOnboarding?: () => void;
};

// The navigation of the workspace. The transcript and glossary entries join with their views.
export function WelcomeSidebarNav({ mode, busy, onHome }: Pick<WelcomeSidebarProps, "mode" | "busy" | "onHome">) {
  const Home = PRODUCT_ICON.navHome;
  return (
    <nav className="sidebar-nav" aria-label="主工作区">
      <button
        type="button"
        className="sidebar-nav-item sidebar-nav-item-active"
        aria-current={mode === "project" ? "true" : "page"}
        title="项目与文件"
        disabled={busy}
        onClick={onHome}
      >
        <Home size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
        主页
      </button>
    </nav>
  );
}

export function WelcomeSidebar(props: WelcomeSidebarProps) {
  const settingsLabel = `设置 (${editorShortcutMenuHint("workflow.openSettings")})`;
  return (
    <div className="welcome-sidebar">
      {props.inEditor ? null : (
        <div className="welcome-sidebar-brand">
          <BrandLockup size="sidebar" />
        </div>
      )}
      <WelcomeSidebarNav mode={props.mode} busy={props.busy} onHome={props.onHome} />
      <div className="welcome-sidebar-fill" />
      <div className="welcome-sidebar-footer" role="toolbar" aria-label="侧栏工具">
        {props.mode === "welcome" && props.onRestoreOnboarding ? (
          <button
            type="button"
            className="sidebar-tool-button"
            title="恢复欢迎页上手清单"
            disabled={props.busy}
            onClick={props.onRestoreOnboarding}
          >
            <IconListCheck size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
            上手清单
          </button>
        ) : null}
        <button
          type="button"
          className="sidebar-tool-button"
          title={settingsLabel}
          aria-label={settingsLabel}
          disabled={props.busy}
          onClick={props.onOpenSettings}
        >
          <IconSettings size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
          设置
        </button>
      </div>
    </div>
  );
}
