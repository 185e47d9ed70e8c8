// The "所有" tab: projects by last change, one of them expandable to a page of its files.
import { IconChevronDown, IconChevronRight, IconFolder, IconPencil, IconTrash } from "@tabler/icons-react";
import { useEffect, useState, type MouseEvent } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { FileSummary, ProjectSummary } from "../../ipc/projectTypes";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import { CONTROL_BTN_GHOST_COMPACT } from "../../services/theme/styleConstants";
import { SegmentContextMenu } from "../contextMenu/SegmentContextMenu";
import { formatRecentProjectDate, formatRecentProjectName, projectFileCountLabel, sortNewestFirst } from "../../services/library/projectRowPresentation";
import { LedgerPager } from "./LedgerPager";
import { LibraryInlineRenameForm } from "./LibraryInlineRenameForm";
import { fileTranscribeState } from "../../services/transcribe/batchQueue";
import { isBatchTranscribeBlocked, ProjectLibraryActionBar, type LibraryBatchTranscribe, type LibraryImportActions } from "./ProjectLibraryActionBar";
import {
  projectLibraryFilePageSizeForHeight,
  projectLibraryPageForId,
  projectLibraryPageItems,
  projectLibraryPageSizeForHeight,
} from "../../services/library/projectLibraryPagination";
import {
  buildFileContextMenuItems,
  buildProjectContextMenuItems,
  parseFilePlacementMenuKey,
  type ProjectMenuKey,
} from "../../services/library/projectWorkspaceContextMenuModel";
import { useEnsureLibraryProjectActive } from "../../controllers/useEnsureLibraryProjectActive";
import { useLedgerPage } from "../../hooks/useLedgerPage";
import { PROJECT_LIBRARY_PROJECT_ID_ATTR, useProjectLibraryFileDrag } from "../../hooks/useProjectLibraryFileDrag";
import { WelcomeFileLedgerRow } from "./WelcomeFileLedgerRow";
import { useHubFileSelection } from "../../services/library/hubFileSelection";

export type WorkspaceProjectLibrarySource = Pick<
  ProjectControllerApi,
  | "busy"
  | "current"
  | "projectsLoaded"
  | "revealProjectLocation"
  | "revealFileLocation"
  | "openProjectMetadataDialog"
  | "exportProjectBundle"
  | "requestDeleteProject"
  | "requestDeleteProjectFile"
  | "requestMoveProjectFile"
  | "requestCopyProjectFile"
  | "moveProjectFileNow"
  | "renamingProjectId"
  | "renameProjectDraft"
  | "beginRenameProject"
  | "setRenameProjectDraft"
  | "commitRenameProject"
  | "cancelRenameProject"
  | "renamingFileId"
  | "renameFileDraft"
  | "beginRenameProjectFile"
  | "setRenameProjectFileDraft"
  | "commitRenameProjectFile"
  | "cancelRenameProjectFile"
> &
  Parameters<typeof useEnsureLibraryProjectActive>[0] &
  Parameters<typeof fileTranscribeState>[0];

export type WorkspaceProjectLibraryProps = {
  c: WorkspaceProjectLibrarySource;
  projects: ProjectSummary[];
  expandedProjectId: string | null;
  filesByProject: Record<string, FileSummary[]>;
  loadingByProject: Record<string, boolean>;
  onOpenFile: (projectId: string, fileId: string) => void;
  onToggleExpand: (projectId: string, expandedNow: boolean) => void;
  listHeightPx: number;
  imports?: LibraryImportActions;
  batch?: LibraryBatchTranscribe;
};

type MenuTarget = { kind: "project"; project: ProjectSummary } | { kind: "file"; file: FileSummary; projectId: string };
type MenuState = MenuTarget & { x: number; y: number };

export function WorkspaceProjectLibrary(props: WorkspaceProjectLibraryProps) {
  const { c, projects, expandedProjectId, filesByProject, loadingByProject, onOpenFile, onToggleExpand } = props;
  const [menu, setMenu] = useState<MenuState | null>(null);
  const hubSelection = useHubFileSelection();
  const ensureActive = useEnsureLibraryProjectActive(c);
  const drag = useProjectLibraryFileDrag({
    busy: c.busy,
    renamingFileId: c.renamingFileId,
    onDrop: (fileId, source, dest) => void c.moveProjectFileNow(fileId, source, dest),
  });

  const expanded = projects.find((p) => p.id === expandedProjectId) ?? null;
  const projectPageSize = projectLibraryPageSizeForHeight(props.listHeightPx);
  const filePageSize = projectLibraryFilePageSizeForHeight(props.listHeightPx);
  const projectPaging = useLedgerPage(projects.length, projectPageSize, null);
  const files = expanded ? sortNewestFirst(filesByProject[expanded.id] ?? []) : [];
  const filePaging = useLedgerPage(files.length, filePageSize, `${expanded?.id ?? ""}:${filePageSize}`);

  const { setPage: setProjectPage } = projectPaging;
  useEffect(() => {
    if (expandedProjectId) setProjectPage(projectLibraryPageForId(projects, expandedProjectId, projectPageSize));
    // Only when a project is expanded, not on every list change.
  }, [expandedProjectId]);

  if (projects.length === 0 && !c.projectsLoaded) return <p className="ledger-note">正在加载项目…</p>;
  if (projects.length === 0) {
    return (
      <div className="ledger-empty">
        <p className="type-title">还没有项目</p>
        <p className="type-body">在上方新建第一个转写项目</p>
      </div>
    );
  }

  const openMenu = (event: MouseEvent, next: MenuTarget) => {
    event.preventDefault();
    setMenu({ ...next, x: event.clientX, y: event.clientY });
  };

  const isOpenProject = (projectId: string) => c.current?.id === projectId;

  const runProjectMenu = (project: ProjectSummary, key: ProjectMenuKey) => {
    const name = formatRecentProjectName(project.name);
    const actions: Record<ProjectMenuKey, () => void> = {
      toggleExpand: () => onToggleExpand(project.id, expanded?.id === project.id),
      revealLocation: () => void c.revealProjectLocation(project.id),
      projectInfo: () => ensureActive(project.id, () => c.openProjectMetadataDialog()),
      importAudio: () => props.imports && ensureActive(project.id, props.imports.importAudio),
      importText: () => props.imports && ensureActive(project.id, props.imports.importText),
      batchTranscribe: () => props.batch && ensureActive(project.id, props.batch.start),
      exportBundle: () => ensureActive(project.id, () => c.exportProjectBundle()),
      rename: () => c.beginRenameProject(name, project.id),
      delete: () => c.requestDeleteProject(project.id, name),
    };
    actions[key]();
  };

  const runFileMenu = (file: FileSummary, projectId: string, key: string) => {
    const placement = parseFilePlacementMenuKey(key, projects);
    if (placement) {
      const request = placement.kind === "move" ? c.requestMoveProjectFile : c.requestCopyProjectFile;
      request(file.id, file.name, projectId, placement.projectId, placement.projectName);
      return;
    }
    if (key === "open") onOpenFile(projectId, file.id);
    else if (key === "revealLocation") void c.revealFileLocation(file.id);
    else if (key === "rename") c.beginRenameProjectFile(file.id, file.name, projectId);
    else if (key === "delete") c.requestDeleteProjectFile(file.id, file.name, projectId);
  };

  const projectRow = (project: ProjectSummary) => {
    const name = formatRecentProjectName(project.name);
    const isExpanded = expanded?.id === project.id;
    if (c.renamingProjectId === project.id) {
      return (
        <li key={project.id} className="ledger-row ledger-project-row" {...{ [PROJECT_LIBRARY_PROJECT_ID_ATTR]: project.id }}>
          <LibraryInlineRenameForm
            label="项目名称"
            draft={c.renameProjectDraft}
            onDraft={c.setRenameProjectDraft}
            onSave={() => void c.commitRenameProject()}
            onCancel={c.cancelRenameProject}
          />
        </li>
      );
    }
    const loaded = filesByProject[project.id];
    // A loaded list is refreshed after every change; the summary's count stands in until then.
    const fileCount = loaded ? loaded.length : project.file_count;
    const dropTarget = drag.dragSourceProjectId !== null && drag.dropTargetProjectId === project.id && project.id !== drag.dragSourceProjectId;
    const rowClass = ["ledger-row", "ledger-project-row", "hover-reveal-row", dropTarget ? "ledger-project-row-drop" : ""].filter(Boolean).join(" ");
    const toggleLabel = isExpanded ? "收起文件列表" : "展开文件列表";
    return (
      <li
        key={project.id}
        className={rowClass}
        aria-current={isOpenProject(project.id) ? "true" : undefined}
        onContextMenu={(e) => openMenu(e, { kind: "project", project })}
        {...{ [PROJECT_LIBRARY_PROJECT_ID_ATTR]: project.id }}
      >
        <IconFolder className="ledger-project-icon" size={ICON_SIZE.lg} stroke={ICON_STROKE} aria-hidden="true" />
        <button
          type="button"
          className="ledger-row-main"
          title={`${isExpanded ? "收起" : "展开"}：${name}`}
          onClick={() => onToggleExpand(project.id, isExpanded)}
        >
          <span className="ledger-row-title">{name}</span>
          <span className="ledger-row-meta">
            {formatRecentProjectDate(project.updated_at_ms)} · {projectFileCountLabel(fileCount)}
          </span>
        </button>
        <span className="ledger-row-actions">
          <button type="button" className={CONTROL_BTN_GHOST_COMPACT} onClick={() => ensureActive(project.id, () => c.openProjectMetadataDialog())}>
            项目信息
          </button>
          <button type="button" className={CONTROL_BTN_GHOST_COMPACT} onClick={() => c.requestDeleteProject(project.id, name)}>
            删除项目
          </button>
        </span>
        <button type="button" className={`${CONTROL_BTN_GHOST_COMPACT} ledger-chevron`} aria-label={toggleLabel} title={toggleLabel} onClick={() => onToggleExpand(project.id, isExpanded)}>
          {isExpanded ? <IconChevronDown size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" /> : <IconChevronRight size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />}
        </button>
      </li>
    );
  };

  const fileRow = (file: FileSummary, projectId: string) => {
    if (c.renamingFileId === file.id) {
      return (
        <li key={file.id} className="ledger-row ledger-file-row">
          <LibraryInlineRenameForm
            label="文件名称"
            draft={c.renameFileDraft}
            onDraft={c.setRenameProjectFileDraft}
            onSave={() => void c.commitRenameProjectFile()}
            onCancel={c.cancelRenameProjectFile}
          />
        </li>
      );
    }
    return (
      <WelcomeFileLedgerRow
        key={file.id}
        file={file}
        transcribe={fileTranscribeState(c, file.id)}
        dragging={drag.draggingFileId === file.id}
        selected={hubSelection?.projectId === projectId && hubSelection.fileId === file.id}
        onOpen={() => {
          if (!drag.consumeDragClick()) onOpenFile(projectId, file.id);
        }}
        onPointerDown={(e) => drag.onFilePointerDown(e, file.id, projectId)}
        onContextMenu={(e) => openMenu(e, { kind: "file", file, projectId })}
        actions={
          <>
            <button type="button" className={CONTROL_BTN_GHOST_COMPACT} aria-label={`重命名 ${file.name}`} title="重命名" onClick={() => c.beginRenameProjectFile(file.id, file.name, projectId)}>
              <IconPencil size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
            </button>
            <button type="button" className={CONTROL_BTN_GHOST_COMPACT} aria-label={`删除 ${file.name}`} title="删除" onClick={() => c.requestDeleteProjectFile(file.id, file.name, projectId)}>
              <IconTrash size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
            </button>
          </>
        }
      />
    );
  };

  const expandedBody = (project: ProjectSummary) => {
    if (loadingByProject[project.id] && !filesByProject[project.id]) return <p className="ledger-note">正在加载文件…</p>;
    return (
      <>
        {files.length === 0 ? (
          <p className="ledger-note">暂无文件。请使用下方按钮导入音频或转录文本。</p>
        ) : (
          <ul className="ledger-list ledger-file-list" aria-label="项目文件">
            {projectLibraryPageItems(files, filePaging.page, filePageSize).map((f) => fileRow(f, project.id))}
          </ul>
        )}
        <ProjectLibraryActionBar
          isOpenProject={isOpenProject(project.id)}
          imports={props.imports}
          batch={props.batch}
          run={(action) => ensureActive(project.id, action)}
        />
      </>
    );
  };

  return (
    <div className="ledger-library">
      <div className="ledger-library-body">
        {expanded ? (
          <>
            <ul className="ledger-list" aria-label="项目列表">
              {projectRow(expanded)}
            </ul>
            {expandedBody(expanded)}
          </>
        ) : (
          <ul className="ledger-list" aria-label="项目列表">
            {projectLibraryPageItems(projects, projectPaging.page, projectPageSize).map(projectRow)}
          </ul>
        )}
      </div>
      {expanded ? (
        <LedgerPager label="项目文件翻页" page={filePaging.page} pageCount={filePaging.pageCount} onPage={filePaging.setPage} />
      ) : (
        <LedgerPager label="项目列表翻页" page={projectPaging.page} pageCount={projectPaging.pageCount} onPage={setProjectPage} />
      )}
      {menu?.kind === "project" ? (
        <SegmentContextMenu
          x={menu.x}
          y={menu.y}
          items={buildProjectContextMenuItems({ expanded: expanded?.id === menu.project.id, busy: c.busy, batchDisabled: isBatchTranscribeBlocked(props.batch, isOpenProject(menu.project.id)) })}
          onSelect={(key) => runProjectMenu(menu.project, key as ProjectMenuKey)}
          onClose={() => setMenu(null)}
        />
      ) : null}
      {menu?.kind === "file" ? (
        <SegmentContextMenu
          x={menu.x}
          y={menu.y}
          items={buildFileContextMenuItems({ busy: c.busy, projects, ownProjectId: menu.projectId })}
          onSelect={(key) => runFileMenu(menu.file, menu.projectId, key)}
          onClose={() => setMenu(null)}
        />
      ) : null}
    </div>
  );
}
