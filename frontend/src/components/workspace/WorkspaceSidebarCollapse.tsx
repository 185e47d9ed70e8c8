import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { SIDEBAR_COLLAPSED_STORAGE_KEY } from "../../config/workspaceShellLayout";
import { readStorage, writeStorage } from "../../utils/safeStorage";

export type WorkspaceSidebarCollapse = {
  collapsed: boolean;
  setCollapsed: (collapsed: boolean) => void;
  expand: () => void;
  toggle: () => void;
};

export function useWorkspaceSidebarCollapse(): WorkspaceSidebarCollapse {
  const [collapsed, setState] = useState(() => readStorage(SIDEBAR_COLLAPSED_STORAGE_KEY) === "1");
  const setCollapsed = useCallback((next: boolean) => {
    setState(next);
    writeStorage(SIDEBAR_COLLAPSED_STORAGE_KEY, next ? "1" : "0");
  }, []);
  const expand = useCallback(() => setCollapsed(false), [setCollapsed]);
  const toggle = useCallback(() => {
    setState((prev) => {
      writeStorage(SIDEBAR_COLLAPSED_STORAGE_KEY, prev ? "0" : "1");
      return !prev;
    });
  }, []);
  return useMemo(() => ({ collapsed, setCollapsed, expand, toggle }), [collapsed, setCollapsed, expand, toggle]);
}

const CollapseContext = createContext<WorkspaceSidebarCollapse | null>(null);

export function WorkspaceSidebarCollapseProvider({ children }: { children: ReactNode }) {
  const value = useWorkspaceSidebarCollapse();
  return <CollapseContext.Provider value={value}>{children}</CollapseContext.Provider>;
}

export function useWorkspaceSidebarCollapseContext(): WorkspaceSidebarCollapse {
  const value = useContext(CollapseContext);
  if (!value) throw new Error("useWorkspaceSidebarCollapseContext must be used within WorkspaceSidebarCollapseProvider");
  return value;
}

export function useOptionalWorkspaceSidebarCollapseContext(): WorkspaceSidebarCollapse | null {
  return useContext(CollapseContext);
}
