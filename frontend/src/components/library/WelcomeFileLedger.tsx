// The lower half of the welcome page: the "最近" and "所有" tabs over a list area that never scrolls.
import { useState, type ReactNode } from "react";
import type { ProjectSummary } from "../../ipc/projectTypes";
import { useViewportHeight } from "../../hooks/useViewportHeight";
import type { WelcomeSearchController } from "../../controllers/useWelcomeSearchController";
import type { WelcomeLedgerTab } from "../../controllers/useProjectPanelWorkspaceNav";
import type { RecentWorkspaceFile } from "../../services/project/lastWorkspace";
import { WelcomeSearchField } from "../welcome/WelcomeSearchField";
import { formatRecentProjectName } from "../../services/library/projectRowPresentation";
import { LedgerPager } from "./LedgerPager";
import { projectLibraryPageItems, welcomeRecentPageSizeForHeight } from "../../services/library/projectLibraryPagination";
import { useLedgerPage } from "../../hooks/useLedgerPage";
import { WelcomeFileLedgerRow } from "./WelcomeFileLedgerRow";
import type { HubFileTranscribeState } from "./HubFileStageMeter";

export type WelcomeFileLedgerProps = {
  tab: WelcomeLedgerTab;
  onTabChange: (tab: WelcomeLedgerTab) => void;
  recentFiles: RecentWorkspaceFile[];
  recentLoading: boolean;
  projects: readonly ProjectSummary[];
  busy: boolean;
  onOpenFile: (projectId: string, fileId: string) => void;
  library: (listHeightPx: number) => ReactNode;
  search: WelcomeSearchController;
  transcribeStateFor?: (fileId: string) => HubFileTranscribeState | null;
};

const TABS: { id: WelcomeLedgerTab; label: string }[] = [
  { id: "recent", label: "最近" },
  { id: "all", label: "所有" },
];

export function WelcomeFileLedger(props: WelcomeFileLedgerProps) {
  const [listArea, setListArea] = useState<HTMLDivElement | null>(null);
  const height = useViewportHeight(listArea);
  const recentPageSize = welcomeRecentPageSizeForHeight(height);
  const recentPaging = useLedgerPage(props.recentFiles.length, recentPageSize, props.tab === "recent");
  const projectName = (id: string) => formatRecentProjectName(props.projects.find((p) => p.id === id)?.name ?? "");

  const recentBody = () => {
    if (props.recentLoading && props.recentFiles.length === 0) return <p className="ledger-note">正在加载最近文件…</p>;
    if (props.recentFiles.length === 0) return <p className="ledger-note">暂无最近文件，请先新建项目或导入内容包。</p>;
    return (
      <div className="ledger-library">
        <div className="ledger-library-body">
          <ul className="ledger-list" aria-label="最近文件">
            {projectLibraryPageItems(props.recentFiles, recentPaging.page, recentPageSize).map((f) => (
              <WelcomeFileLedgerRow
                key={f.fileId}
                file={f.summary}
                projectName={projectName(f.projectId)}
                transcribe={props.transcribeStateFor?.(f.fileId)}
                onOpen={() => props.onOpenFile(f.projectId, f.fileId)}
              />
            ))}
          </ul>
        </div>
        <LedgerPager label="最近文件翻页" page={recentPaging.page} pageCount={recentPaging.pageCount} onPage={recentPaging.setPage} />
      </div>
    );
  };

  return (
    <section className="ledger" aria-label="文件筛选区">
      <div className="ledger-tab-row">
        <div className="ledger-tabs" role="tablist" aria-label="文件筛选">
          {TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              className="ledger-tab"
              aria-selected={props.tab === t.id}
              onClick={() => props.onTabChange(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <WelcomeSearchField search={props.search} disabled={props.busy} inputClassName="ledger-search-input" />
      </div>
      <div ref={setListArea} className="ledger-list-area" role="tabpanel">
        {props.tab === "recent" ? recentBody() : props.library(height)}
      </div>
    </section>
  );
}
