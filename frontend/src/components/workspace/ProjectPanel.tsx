import { useOnboardingChecklistController } from "../../hooks/useOnboardingChecklistController";
import { useEditorShortcutDispatcher } from "../../hooks/useEditorShortcutDispatcher";
import { useWelcomeWorkflowShortcuts } from "../../hooks/useWelcomeWorkflowShortcuts";
import { useProjectPanelShell } from "../../controllers/useProjectPanelShell";
import { EditorPlaybackProvider, useEditorPlayback } from "../editor/EditorPlaybackProvider";
import { EditorView } from "../editor/EditorView";
import { ExportDialogs } from "../delivery/ExportDialogs";
import { EnvironmentPanel } from "../env/EnvironmentPanel";
import { FloatingPanelTemplate } from "../panel/FloatingPanelTemplate";
import { WorkspaceBusyOverlay } from "../transcribe/WorkspaceBusyOverlay";
import { ProjectPanelDialogs } from "./ProjectPanelDialogs";
import { UnsavedDraftRecoveryDialog } from "./UnsavedDraftRecoveryDialog";
import { useUnsavedDraftRecovery } from "../../controllers/useUnsavedDraftRecovery";
import { WelcomeView } from "../welcome/WelcomeView";
import { WelcomeSidebar } from "./WelcomeSidebar";
import { CollapsibleWorkspaceShell, WorkspaceShellLayout } from "./WorkspaceShellLayout";

type PanelShell = ReturnType<typeof useProjectPanelShell>;

// The editor's key listener, inside the playback provider so that the playback keys reach it.
function EditorShortcuts({ c, openSettings }: { c: PanelShell["c"]; openSettings: () => void }) {
  const playback = useEditorPlayback();
  useEditorShortcutDispatcher(true, { ...c, structure: c, segmentCount: () => c.getCurrentSegmentsSnapshot().length, openSettings, playback });
  return null;
}

// The workspace: the settings window, one of the three variants, and the dialogs.
export function ProjectPanel() {
  const { c, env, nav, variant } = useProjectPanelShell();
  useWelcomeWorkflowShortcuts(variant !== "editor", env.openEnvironment);
  const onboarding = useOnboardingChecklistController();
  const draftRecovery = useUnsavedDraftRecovery(c);
  const sidebar = (
    <WelcomeSidebar
      mode={variant === "welcome" ? "welcome" : "project"}
      inEditor={variant === "editor"}
      busy={c.busy}
      onHome={nav.goHome}
      onOpenSettings={env.openEnvironment}
      page={nav.welcomePage}
      glossaryWorkspaceId={nav.glossaryWorkspaceId}
      onOpenGlossary={nav.openGlossary}
      onGlossaryWorkspaceChange={nav.setGlossaryWorkspaceId}
      onRestoreOnboarding={onboarding.visible ? undefined : onboarding.restore}
    />
  );
  return (
    <>
      {env.envOpen ? (
        <FloatingPanelTemplate id="environment-v3" title="设置" preset="environment" onClose={env.closeEnvironment}>
          <EnvironmentPanel
            focusLocalAsrSeq={env.focusLocalAsrSeq}
            focusOnlineSttSeq={env.focusOnlineSttSeq}
            focusLlmSeq={env.focusLlmSeq}
            localAsr={c}
          />
        </FloatingPanelTemplate>
      ) : null}
      {variant === "editor" ? (
        <CollapsibleWorkspaceShell purpose="editor-workspace-shell" sidebar={sidebar}>
          <EditorPlaybackProvider c={c}>
            <EditorShortcuts c={c} openSettings={env.openEnvironment} />
            <EditorView
              c={c}
              onOpenEnvironment={env.openEnvironment}
              onOpenAsrSettings={() => env.openEnvironmentAt("local-asr")}
              onOpenOnlineSttSettings={() => env.openEnvironmentAt("online-stt")}
              onOpenLlmSettings={() => env.openEnvironmentAt("llm")}
            />
          </EditorPlaybackProvider>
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
      <ProjectPanelDialogs c={c} onStayAfterRefusedClose={nav.stayAfterRefusedClose} onOpenLocalAsr={() => env.openEnvironmentAt("local-asr")} onOpenGlossary={nav.openGlossary} />
      <ExportDialogs c={c} onOpenLlmSettings={() => env.openEnvironmentAt("llm")} />
      <WorkspaceBusyOverlay c={c} />
      <UnsavedDraftRecoveryDialog recovery={draftRecovery} />
    </>
  );
}
