import { IconArrowLeft } from "@tabler/icons-react";
import { useState } from "react";
import { pendingCommandReason } from "../../config/pendingCommands";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import { navigationPress } from "../../controllers/navigationPress";
import { useWelcomeRecentFiles } from "../../controllers/useWelcomeRecentFiles";
import { useWelcomeSearchController } from "../../controllers/useWelcomeSearchController";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import type { GlossaryWorkspaceId, WelcomeLedgerTab, WelcomePage } from "../../controllers/useProjectPanelWorkspaceNav";
import { CONTROL_BTN_GHOST_COMPACT, CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { useWelcomeProjectTree, type WelcomeProjectTreeWorkspace } from "../../controllers/useWelcomeProjectTree";
import { WelcomeFileLedger } from "../library/WelcomeFileLedger";
import { WorkspaceHomeMainStage } from "../library/WorkspaceHomeMainStage";
import { WorkspaceProjectLibrary, type WorkspaceProjectLibrarySource } from "../library/WorkspaceProjectLibrary";
import { CreateProjectModal } from "../project/CreateProjectModal";
import { WelcomeActivityBell, type WelcomeActivityBellProps } from "../activity/WelcomeActivityBell";
import { WelcomeOnboardingChecklist } from "../activity/WelcomeOnboardingChecklist";
import { resolveEffectiveTranscribeSource } from "../../services/transcribe/transcribeSource";
import { sortNewestFirst } from "../../services/library/projectRowPresentation";
import { AsrErrorBanner } from "../envLocalAsr/AsrErrorBanner";
import { fileTranscribeState } from "../../services/transcribe/batchQueue";
import { TranscribeTopStatusChips } from "../transcribe/TranscribeTopStatusChips";
import { OnlineSttEnvBanner, useOnlineSttBannerView } from "../transcribe/OnlineSttEnvBanner";
import { GlossaryPageChunk } from "../workspace/workspaceChunks";

export type WelcomeViewSource = Pick<
  ProjectControllerApi,
  | "busy"
  | "busyReason"
  | "runWhenIdle"
  | "current"
  | "projects"
  | "closeProject"
  | "openLastEditorWorkspace"
  | "importProjectBundle"
  | "pickAndImportFileToProject"
  | "newName"
  | "createProjectFromDialog"
  | "transcribeSource"
  | "onlineTranscribeReady"
  | "sttOnlineRuntimeEpoch"
  | "asrPresentation"
  | "batchTranscribableCount"
  | "canStartBatchTranscribe"
  | "startBatchTranscribe"
> &
  Parameters<typeof useWelcomeSearchController>[0] &
  WelcomeProjectTreeWorkspace &
  WelcomeActivityBellProps["c"] &
  Parameters<typeof fileTranscribeState>[0] &
  WorkspaceProjectLibrarySource;

export type WelcomeViewProps = {
  c: WelcomeViewSource;
  inProject: boolean;
  page: WelcomePage;
  glossaryWorkspaceId: GlossaryWorkspaceId;
  ledgerTab: WelcomeLedgerTab;
  onLedgerTabChange: (tab: WelcomeLedgerTab) => void;
  onOpenSettingsAt?: (section: "local-asr" | "online-stt") => void;
};

// The home page: greeting with the two ways to begin, then the file ledger with search.
export function WelcomeView({ c, inProject, page, glossaryWorkspaceId, ledgerTab, onLedgerTabChange, onOpenSettingsAt }: WelcomeViewProps) {
  const [createOpen, setCreateOpen] = useState(false);
  const search = useWelcomeSearchController(c);
  const tree = useWelcomeProjectTree(c);
  const recent = useWelcomeRecentFiles(c.projects, ledgerTab === "recent", c.current?.id ?? null);
  const projects = sortNewestFirst(c.projects);
  const { onlineView, showOnlineBanner } = useOnlineSttBannerView(c.transcribeSource, c.sttOnlineRuntimeEpoch);
  // The first onboarding step speaks of the online service while the next run goes online.
  const onlineSource = resolveEffectiveTranscribeSource(c.transcribeSource, c.onlineTranscribeReady) === "online";
  const settings = {
    openLocalAsr: () => onOpenSettingsAt?.("local-asr"),
    openOnlineStt: () => onOpenSettingsAt?.("online-stt"),
  };

  const glossaryPage = page === "glossary" && !inProject;
  const bundleImportPending = pendingCommandReason("import_exchange_bundle_preview");
  // A press while the workspace is busy acts once the busy spell ends.
  const importBundle = () => void c.runWhenIdle("import-bundle", c.importProjectBundle);
  const openCreateDialog = () => void c.runWhenIdle("open-create-project", () => setCreateOpen(true));

  return (
    <div className="welcome-view">
      <header className="welcome-top-bar">
        {inProject ? (
          <button
            type="button"
            className={CONTROL_BTN_GHOST_COMPACT}
            title="关闭当前项目，返回主页"
            aria-label="关闭当前项目，返回主页"
            onClick={navigationPress(c, "home", c.closeProject)}
          >
            <IconArrowLeft size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
          </button>
        ) : null}
        {/* The engine banners sit in the bar, whose height is fixed: one that comes late moves
            nothing on the page below. */}
        {glossaryPage ? null : showOnlineBanner ? (
          <OnlineSttEnvBanner view={onlineView} onOpenSettings={onOpenSettingsAt ? settings.openOnlineStt : undefined} />
        ) : c.asrPresentation.health === "error" ? (
          <AsrErrorBanner
            message={c.asrPresentation.errorBannerMessage}
            detail={c.asrPresentation.errorDetail}
            onOpenSettings={onOpenSettingsAt ? settings.openLocalAsr : undefined}
          />
        ) : null}
        <div className="welcome-top-bar-end">
          {onOpenSettingsAt ? (
            <TranscribeTopStatusChips
              source={c.transcribeSource}
              presentation={c.asrPresentation}
              onlineRefresh={c.sttOnlineRuntimeEpoch}
              onOpenAsrSettings={settings.openLocalAsr}
              onOpenOnlineSettings={settings.openOnlineStt}
              disabled={c.busy}
            />
          ) : null}
          <WelcomeActivityBell
            c={c}
            variant="welcome"
            settings={settings}
            online={onlineSource}
            onCreateProject={openCreateDialog}
            onOpen={search.closeSearch}
          />
        </div>
      </header>
      {glossaryPage ? (
        <GlossaryPageChunk.Component busy={c.busy} workspaceId={glossaryWorkspaceId} />
      ) : (
        <WorkspaceHomeMainStage>
          {/* Wide pages put the checklist beside the ledger; narrow ones fold it above. */}
          <div className="welcome-home-layout">
            <section className="welcome-greeting">
              <h2 className="type-display">欢迎回来</h2>
              <p className="type-body welcome-greeting-sub">继续您的转写，或从内容包恢复项目</p>
              <div className="welcome-greeting-actions">
                <button type="button" className={CONTROL_BTN_PRIMARY} onClick={openCreateDialog}>
                  新建项目
                </button>
                <span className="welcome-greeting-or">或</span>
                <button
                  type="button"
                  className={CONTROL_BTN_SECONDARY}
                  title={bundleImportPending ?? undefined}
                  disabled={bundleImportPending !== null}
                  onClick={importBundle}
                >
                  导入内容包
                </button>
              </div>
            </section>
            {inProject ? null : (
              <WelcomeOnboardingChecklist settings={settings} online={onlineSource} onCreateProject={openCreateDialog} onOpenLastEditor={c.openLastEditorWorkspace} />
            )}
            <WelcomeFileLedger
              tab={ledgerTab}
              onTabChange={onLedgerTabChange}
              recentFiles={recent.recentFiles}
              recentLoading={recent.recentFilesLoading || !c.projectsLoaded}
              projects={c.projects}
              busy={c.busy}
              onOpenFile={tree.handleOpenProjectFile}
              search={search}
              transcribeStateFor={(fileId) => fileTranscribeState(c, fileId)}
              library={(listHeightPx) => (
                <WorkspaceProjectLibrary
                  c={c}
                  projects={projects}
                  expandedProjectId={tree.expandedProjectId}
                  filesByProject={tree.filesByProject}
                  loadingByProject={tree.loadingByProject}
                  onOpenFile={tree.handleOpenProjectFile}
                  onToggleExpand={tree.toggleProjectExpanded}
                  listHeightPx={listHeightPx}
                  imports={{
                    importAudio: () => void c.pickAndImportFileToProject("audio"),
                    importText: () => void c.pickAndImportFileToProject("text"),
                  }}
                  batch={{ count: c.batchTranscribableCount, canStart: c.canStartBatchTranscribe, start: () => void c.startBatchTranscribe() }}
                />
              )}
            />
          </div>
        </WorkspaceHomeMainStage>
      )}
      <CreateProjectModal
        open={createOpen && page === "home"}
        onClose={() => setCreateOpen(false)}
        projects={c.projects}
        newName={c.newName}
        workspaceBusy={c.busy}
        createProjectFromDialog={c.createProjectFromDialog}
      />
    </div>
  );
}
