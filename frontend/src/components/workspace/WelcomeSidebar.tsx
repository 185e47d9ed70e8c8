import { memo } from "react";
import { IconListCheck, IconSettings } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE, PRODUCT_ICON } from "../../config/productIcons";
import { editorShortcutMenuHint } from "../../services/editor/editorShortcuts";
import { GLOSSARY_WORKSPACE_NAV_ITEMS, type GlossaryWorkspaceId, type WelcomePage } from "../../controllers/useProjectPanelWorkspaceNav";
import { BrandLockup } from "../brand/BrandLockup";

export type WelcomeSidebarProps = {
  mode: "welcome" | "project";
  inEditor: boolean;
  onHome: () => void;
  onOpenSettings: () => void;
  // The welcome page shown and the glossary's sub-page; the glossary entry goes there.
  page: WelcomePage;
  glossaryWorkspaceId: GlossaryWorkspaceId;
  onOpenGlossary: () => void;
  onGlossaryWorkspaceChange: (id: GlossaryWorkspaceId) => void;
  // Given only while the welcome checklist is dismissed.
  onRestoreOnboarding?: () => void;
};

const GLOSSARY_SUB_ICONS = {
  vocabulary: PRODUCT_ICON.navGlossaryVocabulary,
  memory: PRODUCT_ICON.navGlossaryMemory,
  bundle: PRODUCT_ICON.navGlossaryBundle,
} as const;

type NavProps = Pick<WelcomeSidebarProps, "mode" | "onHome" | "page" | "glossaryWorkspaceId" | "onOpenGlossary" | "onGlossaryWorkspaceChange">;

// The navigation of the workspace. The transcript entry joins with its view.
export function WelcomeSidebarNav(props: NavProps) {
  const Home = PRODUCT_ICON.navHome;
  const Glossary = PRODUCT_ICON.navGlossary;
  const inProject = props.mode === "project";
  const onGlossary = !inProject && props.page === "glossary";
  const homeActive = inProject || props.page === "home";
  return (
    <nav className="sidebar-nav" aria-label="主工作区">
      <button
        type="button"
        className={homeActive ? "sidebar-nav-item sidebar-nav-item-active" : "sidebar-nav-item"}
        aria-current={homeActive ? (inProject ? "true" : "page") : undefined}
        title="项目与文件"
        onClick={props.onHome}
      >
        <Home size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
        主页
      </button>
      <button
        type="button"
        className={onGlossary ? "sidebar-nav-item sidebar-nav-item-active" : "sidebar-nav-item"}
        aria-current={onGlossary ? "page" : undefined}
        title="热词、纠错记忆与词表包"
        onClick={props.onOpenGlossary}
      >
        <Glossary size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
        词表
      </button>
      {onGlossary ? (
        <div className="sidebar-subnav" role="group" aria-label="词表子工作区">
          {GLOSSARY_WORKSPACE_NAV_ITEMS.map((item) => {
            const Icon = GLOSSARY_SUB_ICONS[item.id];
            const active = item.id === props.glossaryWorkspaceId;
            return (
              <button
                key={item.id}
                type="button"
                className={active ? "sidebar-subnav-item sidebar-subnav-item-active" : "sidebar-subnav-item"}
                aria-current={active ? "page" : undefined}
                        onClick={() => props.onGlossaryWorkspaceChange(item.id)}
              >
                <Icon size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
                {item.label}
              </button>
            );
          })}
        </div>
      ) : null}
    </nav>
  );
}

// Memoised: the workspace hands it steady props, so list changes of the open file pass it by.
export const WelcomeSidebar = memo(function WelcomeSidebar(props: WelcomeSidebarProps) {
  const settingsLabel = `设置 (${editorShortcutMenuHint("workflow.openSettings")})`;
  return (
    <div className="welcome-sidebar">
      {props.inEditor ? null : (
        <div className="welcome-sidebar-brand">
          <BrandLockup size="sidebar" />
        </div>
      )}
      <WelcomeSidebarNav {...props} />
      <div className="welcome-sidebar-fill">
        {props.mode === "welcome" && props.page === "glossary" ? (
          <p className="sidebar-hint">全局设置：术语表→转写热词；纠错记忆→编辑规则。</p>
        ) : null}
      </div>
      <div className="welcome-sidebar-footer" role="toolbar" aria-label="侧栏工具">
        {props.mode === "welcome" && props.onRestoreOnboarding ? (
          <button
            type="button"
            className="sidebar-tool-button"
            title="恢复欢迎页上手清单"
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
            onClick={props.onOpenSettings}
        >
          <IconSettings size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
          设置
        </button>
      </div>
    </div>
  );
});
