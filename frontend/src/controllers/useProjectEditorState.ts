// The open project, the open file with its segments and selection, and the file's audio.
import { useCallback, useRef, useState, type MutableRefObject } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { convertFileSrc } from "../ipc/core";
import { loadFile } from "../ipc/fileApi";
import { projectLoad } from "../ipc/projectCrudApi";
import type { ProjectDetail, SegmentDto } from "../ipc/projectTypes";
import { createFileLoadRequests, type FileLoadRequest } from "../services/editor/fileLoadRequests";
import { normalizeSegmentList } from "../services/editor/segmentList";
import { armFileViewRestore, clearFileViewRestore, logFileViewState, readFileViewState } from "../services/editor/fileViewState";

// A project detail as the workspace holds it; a create command's detail also carries the first file's data.
export type WorkspaceProject = ProjectDetail & { segments?: SegmentDto[]; audio_storage_path?: string };

export type ProjectEditorState = {
  current: WorkspaceProject | null;
  setCurrent: (next: WorkspaceProject | null | ((prev: WorkspaceProject | null) => WorkspaceProject | null)) => void;
  currentFileId: string | null;
  setCurrentFileId: (id: string | null) => void;
  // The rendered list; segmentsRef holds the most recently set list, ahead of the render.
  segments: SegmentDto[];
  segmentsRef: MutableRefObject<SegmentDto[]>;
  setSegments: (next: SegmentDto[]) => void;
  selectedIdx: number;
  setSelectedIdx: (idx: number) => void;
  selectedIdxRef: MutableRefObject<number>;
  audioSrc: string;
  setAudioSrc: (src: string) => void;
  audioStoragePath: string;
  // Asks for a file's load now, to open it later; a newer request or open makes it stale.
  requestFileLoad: (fileId: string) => FileLoadRequest;
  // Resolves with the opened list, or null when the load failed or a newer open overtook it.
  openFile: (target: string | FileLoadRequest) => Promise<SegmentDto[] | null>;
  closeFile: () => void;
  closeProject: () => void;
  refreshCurrentProject: () => Promise<void>;
  applyDetailBase: (detail: WorkspaceProject) => void;
};

function assetUrl(path: string): string {
  try {
    return path === "" ? "" : convertFileSrc(path);
  } catch {
    return "";
  }
}

export function useProjectEditorState(setError: (text: string) => void): ProjectEditorState {
  const [current, setCurrent] = useState<WorkspaceProject | null>(null);
  const [currentFileId, setCurrentFileId] = useState<string | null>(null);
  const [segments, setSegmentsState] = useState<SegmentDto[]>([]);
  const segmentsRef = useRef<SegmentDto[]>([]);
  const [selectedIdx, setSelectedIdxState] = useState(0);
  const [audioSrc, setAudioSrc] = useState("");
  const [audioStoragePath, setAudioStoragePath] = useState("");
  const selectedIdxRef = useRef(0);
  const live = useRef({ current, currentFileId });
  live.current = { current, currentFileId };
  const [fileLoads] = useState(() => createFileLoadRequests(loadFile));

  const setSegments = useCallback((next: SegmentDto[]) => {
    segmentsRef.current = next;
    setSegmentsState(next);
  }, []);

  const setSelectedIdx = useCallback((idx: number) => {
    selectedIdxRef.current = idx;
    setSelectedIdxState(idx);
  }, []);

  const setAudio = useCallback((path: string) => {
    const url = assetUrl(path);
    setAudioStoragePath(url === "" ? "" : path);
    setAudioSrc(url);
  }, []);

  const openFile = useCallback(
    async (target: string | FileLoadRequest) => {
      const request = typeof target === "string" ? fileLoads.request(target) : target;
      const { fileId } = request;
      setError("");
      try {
        const file = await request.detail;
        if (!fileLoads.isNewest(request)) return null;
        const list = normalizeSegmentList(file.segments);
        const saved = readFileViewState(fileId);
        const savedIdx = saved?.selectedSegmentUid ? list.findIndex((s) => s.uid === saved.selectedSegmentUid) : -1;
        const nextIdx = Math.max(0, savedIdx);
        const duration = file.duration_sec;
        if (duration !== null && duration > 0) {
          setCurrent((p) =>
            p ? { ...p, files: p.files.map((f) => (f.id === fileId ? { ...f, duration_sec: duration } : f)) } : p,
          );
        }
        setCurrentFileId(fileId);
        setSegments(list);
        setSelectedIdx(nextIdx);
        if (saved) {
          logFileViewState(`[fvsr] arm file=${fileId} playhead=${saved.playheadSec.toFixed(2)} nextIdx=${nextIdx}`);
          armFileViewRestore(fileId, saved);
        } else {
          logFileViewState(`[fvsr] no-arm file=${fileId} (no saved state)`);
          clearFileViewRestore();
        }
        setAudio(file.audio_path ?? "");
        return list;
      } catch (error) {
        if (fileLoads.isNewest(request)) setError(shellCommandErrorMessage(error));
        return null;
      }
    },
    [fileLoads, setAudio, setError, setSegments, setSelectedIdx],
  );

  const closeFile = useCallback(() => {
    setCurrentFileId(null);
    setSegments([]);
    setSelectedIdx(0);
    setAudioStoragePath("");
    setAudioSrc("");
    clearFileViewRestore();
  }, [setSegments, setSelectedIdx]);

  const closeProject = useCallback(() => {
    closeFile();
    setCurrent(null);
  }, [closeFile]);

  const refreshCurrentProject = useCallback(async () => {
    const { current: project, currentFileId: fileId } = live.current;
    const before = segmentsRef.current;
    if (!project) return;
    try {
      const detail = await projectLoad(project.id);
      setCurrent((p) => (p && p.id === detail.id ? { ...p, ...detail } : p));
      if (!fileId) return;
      const file = await loadFile(fileId);
      const list = normalizeSegmentList(file.segments);
      const selectedUid = before[selectedIdxRef.current]?.uid;
      const sameUid = selectedUid ? list.findIndex((s) => s.uid === selectedUid) : -1;
      setSegments(list);
      setSelectedIdx(sameUid >= 0 ? sameUid : Math.min(selectedIdxRef.current, Math.max(0, list.length - 1)));
      setAudio(file.audio_path ?? "");
    } catch (error) {
      setError(shellCommandErrorMessage(error));
    }
  }, [setAudio, setError, setSegments, setSelectedIdx]);

  const applyDetailBase = useCallback((detail: WorkspaceProject) => setCurrent(detail), []);

  return {
    current,
    setCurrent,
    currentFileId,
    setCurrentFileId,
    segments,
    segmentsRef,
    setSegments,
    selectedIdx,
    setSelectedIdx,
    selectedIdxRef,
    audioSrc,
    setAudioSrc,
    audioStoragePath,
    requestFileLoad: fileLoads.request,
    openFile,
    closeFile,
    closeProject,
    refreshCurrentProject,
    applyDetailBase,
  };
}
