// The recently changed files of the home page's "最近" tab; only the newest fetch's answer counts.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ProjectSummary } from "../ipc/projectTypes";
import { hasScannableWorkspaceFiles, listRecentWorkspaceFiles, recentProjectIdsForScan, type RecentWorkspaceFile } from "../services/project/lastWorkspace";
import { registerRecentWorkspaceFilesRefresh } from "../services/library/projectFilesCacheBridge";

export function useWelcomeRecentFiles(projects: readonly ProjectSummary[], recentTabShown: boolean, openProjectId: string | null) {
  const [recentFiles, setRecentFiles] = useState<RecentWorkspaceFile[]>([]);
  const [loading, setLoading] = useState(false);
  const seq = useRef(0);
  const projectsRef = useRef(projects);
  projectsRef.current = projects;

  const refresh = useCallback(() => {
    const n = ++seq.current;
    const list = projectsRef.current;
    if (!hasScannableWorkspaceFiles(list)) {
      setRecentFiles([]);
      setLoading(false);
      return;
    }
    setLoading(true);
    listRecentWorkspaceFiles(recentProjectIdsForScan(list)).then(
      (files) => {
        if (n !== seq.current) return;
        setRecentFiles(files);
        setLoading(false);
      },
      () => {
        if (n !== seq.current) return;
        setRecentFiles([]);
        setLoading(false);
      },
    );
  }, []);

  useEffect(() => registerRecentWorkspaceFilesRefresh(refresh), [refresh]);
  useEffect(refresh, [projects, refresh]);
  useEffect(() => {
    if (recentTabShown) refresh();
  }, [recentTabShown, refresh]);

  // Closing the open project brings the page back with fresh recent files.
  const hadOpenProject = useRef(openProjectId !== null);
  useEffect(() => {
    if (hadOpenProject.current && openProjectId === null) refresh();
    hadOpenProject.current = openProjectId !== null;
  }, [openProjectId, refresh]);

  return { recentFiles, recentFilesLoading: loading, refreshRecentFiles: refresh };
}
