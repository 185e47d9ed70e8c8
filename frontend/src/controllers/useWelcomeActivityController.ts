// Everything the activity bell and its panel need: the feed, the pending first steps, the badge
// and the actions, each of which closes the panel before it navigates.
import { useCallback } from "react";
import type { ProjectControllerApi } from "./useProjectController";
import { resolveOnboardingTranscribeEnvStep, type OnboardingStep, type OnboardingStepId } from "../services/onboarding/onboardingChecklist";
import { listPendingOnboardingSteps } from "../services/onboarding/onboardingProgress";
import type { ActivityFeedItem } from "../services/ui/activityFeed";
import { runActivityFeedItemAction } from "../services/ui/runActivityFeedItemAction";
import { useActivityFeedSnapshot } from "./useActivityFeedSnapshot";
import { useActivityInboxPanel, type ActivityInboxPanel } from "../hooks/useActivityInboxPanel";
import { useOnboardingChecklistController } from "./useOnboardingChecklistController";

export type ActivitySettingsOpeners = { openLocalAsr: () => void; openOnlineStt: () => void };

export type WelcomeActivityOptions = {
  settings: ActivitySettingsOpeners;
  online?: boolean;
  inEditor?: boolean;
  onCreateProject?: () => void;
  onStartTranscription?: () => void;
  onDeliveryMode?: () => void;
  onOpen?: () => void;
};

export type ActivityWorkspace = Pick<
  ProjectControllerApi,
  "current" | "currentFileId" | "loadProject" | "openFile" | "openWorkspaceFile" | "openLastEditorWorkspace"
>;

export type OnboardingStepLink = { label: string; run: () => void };

export type WelcomeActivityController = {
  panel: ActivityInboxPanel;
  items: readonly ActivityFeedItem[];
  unreadCount: number;
  pendingSteps: OnboardingStep[];
  pendingOnboardingCount: number;
  showBadge: boolean;
  runItemAction: (item: ActivityFeedItem) => void;
  stepLink: (id: OnboardingStepId) => OnboardingStepLink | null;
  dismissOnboarding: () => void;
};

export function onboardingPanelStepLink(id: OnboardingStepId, c: ActivityWorkspace, o: WelcomeActivityOptions): OnboardingStepLink | null {
  switch (id) {
    case "asr_ready":
      return o.online ? { label: "打开在线 STT", run: o.settings.openOnlineStt } : { label: "打开本机 ASR", run: o.settings.openLocalAsr };
    case "project_audio":
      return o.onCreateProject ? { label: "新建项目", run: o.onCreateProject } : null;
    case "transcribe":
      return o.inEditor && c.currentFileId && o.onStartTranscription ? { label: "开始转写", run: o.onStartTranscription } : null;
    case "export":
      if (o.inEditor) return c.currentFileId && o.onDeliveryMode ? { label: "进入定稿模式", run: o.onDeliveryMode } : null;
      return { label: "打开上次编辑", run: c.openLastEditorWorkspace };
    default:
      return null;
  }
}

export function useWelcomeActivityController(c: ActivityWorkspace, options: WelcomeActivityOptions): WelcomeActivityController {
  const panel = useActivityInboxPanel(options.onOpen);
  const { items, unreadCount } = useActivityFeedSnapshot();
  const onboarding = useOnboardingChecklistController();
  const pendingSteps = listPendingOnboardingSteps(onboarding.progress).map((s) => resolveOnboardingTranscribeEnvStep(s, options.online ?? false));
  const { close } = panel;

  const runItemAction = useCallback(
    (item: ActivityFeedItem) => {
      close();
      void runActivityFeedItemAction(item, {
        currentProjectId: c.current?.id ?? null,
        loadProject: c.loadProject,
        openFile: c.openFile,
        openWorkspaceFile: c.openWorkspaceFile,
      });
    },
    [c, close],
  );

  const stepLink = (id: OnboardingStepId): OnboardingStepLink | null => {
    const link = onboardingPanelStepLink(id, c, options);
    return link && { label: link.label, run: () => (close(), link.run()) };
  };

  return {
    panel,
    items,
    unreadCount,
    pendingSteps,
    pendingOnboardingCount: pendingSteps.length,
    showBadge: unreadCount > 0 || pendingSteps.length > 0,
    runItemAction,
    stepLink,
    dismissOnboarding: () => {
      close();
      onboarding.dismiss();
    },
  };
}
