import { IconArrowLeft, IconFolder } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { ProjectControllerApi } from "../../pages/useProjectController";
import { CONTROL_BTN_GHOST_COMPACT, CONTROL_BTN_PRIMARY } from "../../services/theme/styleConstants";
import { CreateProjectModal } from "../project/CreateProjectModal";
import { formatRecentProjectDate, formatRecentProjectName, projectFileCountLabel, sortWelcomeProjects } from "../welcomeSidebarFormatters";

export type WelcomeViewProps = { c: ProjectControllerApi; inProject: boolean };

// The home page: greeting, new project and the project list. The file ledger, search and the
// content-bundle import take their places here with the library views.
export function WelcomeView({ c, inProject }: WelcomeViewProps) {
  const [createOpen, setCreateOpen] = useState(false);
  const [infoFor, setInfoFor] = useState<string | null>(null);
  const { current, openProjectMetadataDialog } = c;

  // "项目信息" on another project first makes it the open one.
  useEffect(() => {
    if (infoFor && current?.id === infoFor) {
      setInfoFor(null);
      openProjectMetadataDialog();
    }
  }, [infoFor, current, openProjectMetadataDialog]);

  const showProjectInfo = (projectId: string) => {
    if (c.busy) return;
    if (c.current?.id === projectId) {
      c.openProjectMetadataDialog();
      return;
    }
    setInfoFor(projectId);
    c.loadProject(projectId);
  };

  const projects = sortWelcomeProjects(c.projects);
  return (
    <div className="welcome-view">
      <header className="welcome-top-bar">
        {inProject ? (
          <button
            type="button"
            className={CONTROL_BTN_GHOST_COMPACT}
            title="关闭当前项目，返回主页"
            aria-label="关闭当前项目，返回主页"
            disabled={c.busy}
            onClick={c.closeProject}
          >
            <IconArrowLeft size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
          </button>
        ) : null}
      </header>
      <div className="welcome-page">
        <section className="welcome-greeting">
          <h2 className="type-display">欢迎回来</h2>
          <p className="type-body welcome-greeting-sub">继续您的转写，或从内容包恢复项目</p>
          <button type="button" className={CONTROL_BTN_PRIMARY} disabled={c.busy} onClick={() => setCreateOpen(true)}>
            新建项目
          </button>
        </section>
        {projects.length === 0 ? (
          <div className="welcome-empty">
            <p className="type-title">还没有项目</p>
            <p className="type-body">在上方新建第一个转写项目</p>
          </div>
        ) : (
          <ul className="library-project-list" aria-label="项目列表">
            {projects.map((project) => {
              const name = formatRecentProjectName(project.name);
              return (
                <li key={project.id} className="library-project-row" aria-current={project.id === current?.id ? "true" : undefined}>
                  <IconFolder className="library-project-icon" size={ICON_SIZE.lg} stroke={ICON_STROKE} aria-hidden="true" />
                  <span className="library-project-text">
                    <span className="library-project-name">{name}</span>
                    <span className="library-project-meta">
                      {formatRecentProjectDate(project.updated_at_ms)} · {projectFileCountLabel(project.file_count)}
                    </span>
                  </span>
                  <span className="library-project-actions">
                    <button type="button" className={CONTROL_BTN_GHOST_COMPACT} disabled={c.busy} onClick={() => showProjectInfo(project.id)}>
                      项目信息
                    </button>
                    <button
                      type="button"
                      className={CONTROL_BTN_GHOST_COMPACT}
                      disabled={c.busy}
                      onClick={() => c.requestDeleteProject(project.id, name)}
                    >
                      删除项目
                    </button>
                  </span>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <CreateProjectModal
        open={createOpen}
        onClose={() => setCreateOpen(false)}
        projects={c.projects}
        newName={c.newName}
        workspaceBusy={c.busy}
        createProjectFromDialog={c.createProjectFromDialog}
      />
    </div>
  );
}
