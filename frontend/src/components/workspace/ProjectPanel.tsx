import { useEffect } from "react";
import { useOnboardingChecklistController } from "../../controllers/useOnboardingChecklistController";
import { useWelcomeWorkflowShortcuts } from "../../hooks/useWelcomeWorkflowShortcuts";
import { useProjectPanelShell } from "../../controllers/useProjectPanelShell";
import { navigationPress } from "../../controllers/navigationPress";
import { FloatingPanelTemplate } from "../panel/FloatingPanelTemplate";
import { WorkspaceBusyOverlay } from "../transcribe/WorkspaceBusyOverlay";
import { UnsavedDraftRecoveryDialog } from "./UnsavedDraftRecoveryDialog";
import { useUnsavedDraftRecovery } from "../../controllers/useUnsavedDraftRecovery";
import { WelcomeView } from "../welcome/WelcomeView";
import { WelcomeSidebar, type WelcomeSidebarProps } from "./WelcomeSidebar";
import { useSteadyObject } from "../../hooks/useSteadyObject";
import { CollapsibleWorkspaceShell, WorkspaceShellLayout } from "./WorkspaceShellLayout";
import {
  EditorWorkspaceChunk,
  EnvironmentPanelChunk,
  ExportDialogsChunk,
  ProjectPanelDialogsChunk,
  preloadWorkspaceChunksAfterPaint,
} from "./workspaceChunks";

// The workspace: the settings window, one of the three variants, and the dialogs.
export function ProjectPanel() {
  const { c, env, nav, variant } = useProjectPanelShell();
  useWelcomeWorkflowShortcuts(variant !== "editor", env.openEnvironment);
  const onboarding = useOnboardingChecklistController();
  const draftRecovery = useUnsavedDraftRecovery(c);
  useEffect(() => preloadWorkspaceChunksAfterPaint(), []);
  const sidebarProps = useSteadyObject<WelcomeSidebarProps>({
    mode: variant === "welcome" ? "welcome" : "project",
    inEditor: variant === "editor",
    onHome: navigationPress(c, "home", nav.goHome),
    onOpenSettings: env.openEnvironment,
    page: nav.welcomePage,
    glossaryWorkspaceId: nav.glossaryWorkspaceId,
    onOpenGlossary: navigationPress(c, "glossary", nav.openGlossary),
    onGlossaryWorkspaceChange: nav.setGlossaryWorkspaceId,
    onRestoreOnboarding: onboarding.visible ? undefined : onboarding.restore,
  });
  const sidebar = <WelcomeSidebar {...sidebarProps} />;
  return (
    <>
      {env.envOpen ? (
        <FloatingPanelTemplate id="environment-v3" title="设置" preset="environment" onClose={env.closeEnvironment}>
          <EnvironmentPanelChunk.Component
            focusLocalAsrSeq={env.focusLocalAsrSeq}
            focusOnlineSttSeq={env.focusOnlineSttSeq}
            focusLlmSeq={env.focusLlmSeq}
            localAsr={c}
          />
        </FloatingPanelTemplate>
      ) : null}
      {variant === "editor" ? (
        <CollapsibleWorkspaceShell purpose="editor-workspace-shell" sidebar={sidebar}>
          <EditorWorkspaceChunk.Component c={c} openEnvironment={env.openEnvironment} openEnvironmentAt={env.openEnvironmentAt} />
        </CollapsibleWorkspaceShell>
      ) : (
        <WorkspaceShellLayout purpose="workspace-home-shell" sidebar={sidebar}>
          <WelcomeView
            c={c}
            inProject={variant === "hub"}
            page={nav.welcomePage}
            glossaryWorkspaceId={nav.glossaryWorkspaceId}
            ledgerTab={nav.welcomeLedgerTab}
            onLedgerTabChange={nav.setWelcomeLedgerTab}
            onOpenSettingsAt={env.openEnvironmentAt}
          />
        </WorkspaceShellLayout>
      )}
      {/* Before the close gate's dialogs: asked to quit while it shows, the question stands above it. */}
      <UnsavedDraftRecoveryDialog recovery={draftRecovery} />
      <ProjectPanelDialogsChunk.Component c={c} onStayAfterRefusedClose={nav.stayAfterRefusedClose} onOpenLocalAsr={() => env.openEnvironmentAt("local-asr")} onOpenGlossary={nav.openGlossary} />
      <ExportDialogsChunk.Component c={c} onOpenLlmSettings={() => env.openEnvironmentAt("llm")} />
      <WorkspaceBusyOverlay c={c} />
    </>
  );
}
