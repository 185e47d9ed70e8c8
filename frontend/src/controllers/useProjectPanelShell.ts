// Everything the workspace frame needs: the controller, the settings window and the navigation.
import { useOnboardingAutoSync } from "./useOnboardingAutoSync";
import { resolveTranscribeEnvReady } from "../services/transcribe/transcribeSource";
import { useProjectController } from "./useProjectController";
import { useProjectPanelEnvironmentShell } from "./useProjectPanelEnvironmentShell";
import { useProjectPanelWorkspaceNav } from "./useProjectPanelWorkspaceNav";
import { resolveWorkspaceShellVariant } from "../services/workspace/workspaceShellVariant";

export function useProjectPanelShell() {
  const c = useProjectController();
  useOnboardingAutoSync(c, resolveTranscribeEnvReady(c.transcribeSource, c.asrPresentation.chipOk, c.onlineTranscribeReady));
  const env = useProjectPanelEnvironmentShell();
  const variant = resolveWorkspaceShellVariant(c.current !== null, c.currentFileId, c.openingWorkspaceTarget);
  const nav = useProjectPanelWorkspaceNav({
    variant,
    closeProject: c.closeProject,
    stayAfterCloseAttempt: c.stayAfterCloseAttempt,
  });
  return { c, env, nav, variant };
}
