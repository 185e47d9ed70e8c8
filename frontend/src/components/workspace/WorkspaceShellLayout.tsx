import { IconChevronLeft, IconChevronRight } from "@tabler/icons-react";
import { useRef, type ReactNode } from "react";
import { usePanelAutoCollapse } from "../../hooks/usePanelAutoCollapse";
import { WorkspaceSidebarCollapseProvider, useWorkspaceSidebarCollapseContext } from "./WorkspaceSidebarCollapse";

type ShellProps = { purpose: string; sidebar: ReactNode; children: ReactNode };

// Welcome and hub: the sidebar column beside the main column.
export function WorkspaceShellLayout({ purpose, sidebar, children }: ShellProps) {
  return (
    <div className="workspace-shell workspace-shell-fixed" data-shell-purpose={purpose}>
      <aside className="workspace-shell-sidebar">{sidebar}</aside>
      <div className="workspace-shell-main">{children}</div>
    </div>
  );
}

function CollapsibleShellBody({ purpose, sidebar, children }: ShellProps) {
  const { collapsed, setCollapsed, toggle } = useWorkspaceSidebarCollapseContext();
  const shellRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);

  // A press anywhere else in the shell collapses it.
  usePanelAutoCollapse({ expanded: !collapsed, collapse: () => setCollapsed(true), boundaryRef: shellRef, panelRef, toggleRef });

  const label = collapsed ? "展开侧栏" : "折叠侧栏";
  const Chevron = collapsed ? IconChevronRight : IconChevronLeft;
  return (
    <div
      ref={shellRef}
      className={collapsed ? "workspace-shell workspace-shell-collapsible" : "workspace-shell workspace-shell-collapsible workspace-shell-sidebar-open"}
      data-shell-purpose={purpose}
    >
      <div className="workspace-shell-main">{children}</div>
      <aside
        ref={panelRef}
        className={collapsed ? "workspace-shell-overlay-sidebar workspace-shell-overlay-sidebar-collapsed" : "workspace-shell-overlay-sidebar"}
        aria-hidden={collapsed}
      >
        <div className="workspace-shell-overlay-sidebar-content">{sidebar}</div>
      </aside>
      <button
        ref={toggleRef}
        type="button"
        className={collapsed ? "workspace-shell-collapse-toggle workspace-shell-collapse-toggle-collapsed" : "workspace-shell-collapse-toggle"}
        aria-label={label}
        title={label}
        aria-expanded={!collapsed}
        onClick={toggle}
      >
        <Chevron size={14} stroke={2} aria-hidden="true" />
      </button>
    </div>
  );
}

// Editor: one column that the open sidebar pushes aside (it never covers the transcript);
// collapsing re-renders only the shell and sidebar.
export function CollapsibleWorkspaceShell(props: ShellProps) {
  return (
    <WorkspaceSidebarCollapseProvider>
      <CollapsibleShellBody {...props} />
    </WorkspaceSidebarCollapseProvider>
  );
}
