// The welcome view's page "词表": one of its three sub-workspaces, chosen in the sidebar.
import { useState } from "react";
import { useWorkbenchToolbarCompactFromElement } from "../../hooks/useWorkbenchToolbarCompact";
import { useGlossaryPageController } from "../../controllers/glossary/useGlossaryPageController";
import { GLOSSARY_WORKSPACE_NAV_ITEMS, type GlossaryWorkspaceId } from "../../controllers/useProjectPanelWorkspaceNav";
import "../../styles/glossary.css";
import { CorrectionMemoryWorkspace } from "./CorrectionMemoryWorkspace";
import { GlossaryBundleWorkspace } from "./GlossaryBundleWorkspace";
import { GlossaryVocabularyWorkspace } from "./GlossaryVocabularyWorkspace";

export function GlossaryPage({ busy, workspaceId }: { busy: boolean; workspaceId: GlossaryWorkspaceId }) {
  const p = useGlossaryPageController(busy, workspaceId);
  const [root, setRoot] = useState<HTMLDivElement | null>(null);
  const compact = useWorkbenchToolbarCompactFromElement(root);
  const label = GLOSSARY_WORKSPACE_NAV_ITEMS.find((i) => i.id === workspaceId)?.label ?? "";
  return (
    <div className={compact ? "glossary-page glossary-page-compact" : "glossary-page"} ref={setRoot} aria-label={`词表 · ${label}`} role="region">
      {workspaceId === "vocabulary" ? <GlossaryVocabularyWorkspace p={p} compact={compact} /> : null}
      {workspaceId === "memory" ? <CorrectionMemoryWorkspace p={p} compact={compact} /> : null}
      {workspaceId === "bundle" ? <GlossaryBundleWorkspace p={p} /> : null}
    </div>
  );
}
