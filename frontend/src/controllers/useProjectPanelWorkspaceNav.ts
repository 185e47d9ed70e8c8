// Which welcome page, ledger tab and glossary sub-page show, and the pending ones to apply after a close.
import { useCallback, useEffect, useRef, useState } from "react";
import type { WorkspaceShellVariant } from "../services/workspace/workspaceShellVariant";

export type WelcomePage = "home" | "glossary";
export type WelcomeLedgerTab = "recent" | "all";
export type GlossaryWorkspaceId = "vocabulary" | "memory" | "bundle";

// The glossary page's sub-workspaces as the sidebar lists them.
export const GLOSSARY_WORKSPACE_NAV_ITEMS: readonly { id: GlossaryWorkspaceId; label: string }[] = [
  { id: "vocabulary", label: "转写词汇表" },
  { id: "memory", label: "纠错记忆" },
  { id: "bundle", label: "词表包" },
];

type Pending = { page: WelcomePage | null; glossary: GlossaryWorkspaceId | null; tab: WelcomeLedgerTab | null };
const NO_PENDING: Pending = { page: null, glossary: null, tab: null };

export type WorkspaceNavDeps = {
  variant: WorkspaceShellVariant;
  closeProject: () => void;
  stayAfterCloseAttempt: () => void;
};

export function useProjectPanelWorkspaceNav({ variant, closeProject, stayAfterCloseAttempt }: WorkspaceNavDeps) {
  const [welcomePage, setWelcomePage] = useState<WelcomePage>("home");
  const [welcomeLedgerTab, setWelcomeLedgerTab] = useState<WelcomeLedgerTab>("recent");
  const [glossaryWorkspaceId, setGlossaryWorkspaceId] = useState<GlossaryWorkspaceId>("vocabulary");
  const [pending, setPending] = useState<Pending>(NO_PENDING);
  const live = useRef({ variant, closeProject, stayAfterCloseAttempt });
  live.current = { variant, closeProject, stayAfterCloseAttempt };

  useEffect(() => {
    if (variant === "editor") setWelcomePage("home");
    if (variant === "hub") {
      setWelcomePage("home");
      setWelcomeLedgerTab("all");
    }
  }, [variant]);

  useEffect(() => {
    if (variant === "editor" || (pending.page === null && pending.tab === null)) return;
    if (pending.page) {
      setWelcomePage(pending.page);
      if (pending.glossary) setGlossaryWorkspaceId(pending.glossary);
    }
    if (pending.tab) setWelcomeLedgerTab(pending.tab);
    setPending(NO_PENDING);
  }, [variant, pending]);

  const leaveProjectForWelcomePage = useCallback((page: WelcomePage, glossary?: GlossaryWorkspaceId) => {
    setPending((p) => ({ ...p, page, glossary: glossary ?? null }));
    live.current.closeProject();
  }, []);

  const goHome = useCallback(() => {
    if (live.current.variant === "editor") {
      setPending((p) => ({ ...p, page: "home", tab: "all" }));
      live.current.closeProject();
      return;
    }
    setWelcomePage("home");
    setWelcomeLedgerTab("all");
  }, []);

  // The glossary page with its current sub-page; in a project by leaving the project first.
  const openGlossary = useCallback(() => {
    if (live.current.variant === "welcome") setWelcomePage("glossary");
    else leaveProjectForWelcomePage("glossary");
  }, [leaveProjectForWelcomePage]);

  const stayAfterRefusedClose = useCallback(() => {
    setPending((p) => ({ ...p, page: null, glossary: null }));
    live.current.stayAfterCloseAttempt();
  }, []);

  return {
    welcomePage,
    setWelcomePage,
    welcomeLedgerTab,
    setWelcomeLedgerTab,
    glossaryWorkspaceId,
    setGlossaryWorkspaceId,
    leaveProjectForWelcomePage,
    openGlossary,
    goHome,
    stayAfterRefusedClose,
  };
}

export type ProjectPanelWorkspaceNav = ReturnType<typeof useProjectPanelWorkspaceNav>;
