// The one place that decides whether leaving a file or project, switching, or quitting may go ahead.
import { useMemo, useRef, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { listFiles } from "../ipc/fileApi";
import type { ProjectSummary, SegmentDto } from "../ipc/projectTypes";
import { destroyMainWindow } from "../ipc/shellPluginApi";
import type { AppWindowCloseGuardBridge } from "../services/app/appWindowCloseGuard";
import type { FileLoadRequest } from "../services/editor/fileLoadRequests";
import { discardUnsavedEditsOnQuit } from "../services/editor/unsavedEditsDiscard";
import { persistLeavingFileViewState } from "../services/editor/fileViewState";
import { resolveEditorResumeTarget, writeLastWorkspace, type WorkspaceFileTarget } from "../services/project/lastWorkspace";
import { decideLoadProject, decideOpenFile, isTranscribeBusy, shouldBlockAppClose, type CloseGateIntent } from "./closeGateDecision";
import {
  cancelTranscribeNavBlock as cancelBlock,
  navigateWithGuards,
  navigateWithUnsavedOnly,
  openTranscribeBlock,
  openUnsavedGate,
  runNow,
  type GateNavContext,
  type ProceedAction,
} from "./closeGateNavigate";
import {
  loadProjectAfterImport as loadAfterImport,
  performLoadProject,
  projectLoadIfNewest,
  refreshProjectHub as reloadHub,
  type ProjectLoadContext,
} from "./closeGateProjectLoad";
import type { RunWhenIdle } from "./useProjectBusyState";
import type { BusyReason } from "./useProjectCrudController";
import type { ProjectEditorState, WorkspaceProject } from "./useProjectEditorState";
import type { SegmentDirtyState } from "./useSegmentDirtyState";

export const SAVE_FAILED_GATE_MESSAGE = "保存失败，请修正后重试或放弃修改。";
export const NOTHING_TO_RESUME_MESSAGE = "暂无项目或文件，请先新建项目。";

export type CloseGateDeps = {
  applyDetail: (detail: WorkspaceProject) => void;
  busy: boolean;
  busyReason: BusyReason | null;
  beginBusy: (reason: BusyReason) => void;
  endBusy: () => void;
  runWhenIdle: RunWhenIdle;
  cancelTranscribe?: () => Promise<void>;
  batchCancelRef?: { current: (() => Promise<void>) | null };
  editor: Pick<ProjectEditorState, "requestFileLoad" | "openFile" | "closeFile" | "current" | "currentFileId" | "setCurrent">;
  dirty: Pick<SegmentDirtyState, "hasUnsavedSegmentChanges" | "setSavedSnapshot" | "clearSavedSnapshot">;
  saveSegments: () => Promise<boolean>;
  // Moves text still pending in the editor into the list, so the unsaved test sees it.
  flushSegmentTextDrafts: () => void;
  // Confirmations queued and a save under way, which every leave waits for (null: none).
  settlePendingSaves: () => Promise<void> | null;
  resetMutationHistory: () => void;
  setError: (text: string) => void;
  setTranscribeHints: (hints: string[]) => void;
  clearTranscribeSession?: () => void;
  projects: ProjectSummary[];
  refreshRecentFiles?: () => void;
};

export type ProjectCloseGateController = {
  closeGateOpen: boolean;
  closeGateIntent: CloseGateIntent;
  transcribeNavBlockOpen: boolean;
  transcribeNavBlockStopping: boolean;
  openingWorkspaceTarget: WorkspaceFileTarget | null;
  closeFileWrapped: () => void;
  closeProjectWrapped: () => void;
  loadProject: (projectId: string) => void;
  loadProjectAfterImport: (projectId: string, preferredFileId?: string | null) => Promise<void>;
  refreshProjectHub: (projectId: string) => Promise<void>;
  openFileWrapped: (fileId: string) => void;
  openFileAfterImport: (fileId: string) => Promise<void>;
  openLastEditorWorkspace: () => void;
  openWorkspaceFile: (projectId: string, fileId: string) => void;
  runWithUnsavedNavigateGate: (action: ProceedAction) => Promise<boolean>;
  saveAndClose: () => Promise<void>;
  discardUnsavedAndClose: () => void;
  stayAfterCloseAttempt: () => void;
  cancelTranscribeNavBlock: () => void;
  confirmTranscribeNavBlock: () => Promise<void>;
  windowCloseGuardBridge: AppWindowCloseGuardBridge;
};

export function useProjectCloseGateController(deps: CloseGateDeps): ProjectCloseGateController {
  const [closeGateOpen, setCloseGateOpen] = useState(false);
  const [closeGateIntent, setCloseGateIntent] = useState<CloseGateIntent>("app-quit");
  const [transcribeNavBlockOpen, setTranscribeNavBlockOpen] = useState(false);
  const [transcribeNavBlockStopping, setTranscribeNavBlockStopping] = useState(false);
  const [openingWorkspaceTarget, setOpeningWorkspaceTarget] = useState<WorkspaceFileTarget | null>(null);
  const proceedRef = useRef<ProceedAction | null>(null);
  const blockIntentRef = useRef<CloseGateIntent>("navigate");
  const closingAfterSave = useRef(false);
  const abortPendingGate = useRef<(() => void) | null>(null);
  const navigation = useRef(0);
  const loadBusyOwner = useRef(0);
  // Read at call time: the window's close request and the parked actions run outside a render.
  const live = useRef({ deps, closeGateIntent });
  live.current = { deps, closeGateIntent };

  const api = useMemo(() => {
    const d = () => live.current.deps;
    const hasUnsaved = () => {
      d().flushSegmentTextDrafts();
      return d().dirty.hasUnsavedSegmentChanges();
    };
    const transcribeBusy = () => isTranscribeBusy(d().busy, d().busyReason);
    // A confirmed segment is saved a moment after its key, and a save takes a moment: a leave in
    // that moment runs after them, and then asks only for what they did not store.
    const afterPendingSaves = (run: () => void) => {
      const waiting = d().settlePendingSaves();
      if (waiting) void waiting.then(run);
      else run();
    };
    // Each move to a project or file takes a ticket; a load that a newer move overtook while it
    // waited shows nothing, so answers arriving out of order cannot bring back what was left.
    const watchNavigation = () => {
      const ticket = navigation.current;
      return () => navigation.current === ticket;
    };
    const startNavigation = () => {
      ++navigation.current;
      return watchNavigation();
    };
    const openFileNow = (fileId: string) => {
      startNavigation();
      return openFileUnguarded(fileId);
    };
    const nav: GateNavContext = {
      proceedRef,
      blockIntentRef,
      setCloseGateIntent,
      setCloseGateOpen,
      setTranscribeNavBlockOpen,
      isTranscribeBusy: transcribeBusy,
      hasUnsaved,
    };

    const closeFileGate = () => {
      const { editor, dirty, resetMutationHistory } = d();
      persistLeavingFileViewState(editor.currentFileId);
      editor.closeFile();
      dirty.clearSavedSnapshot();
      resetMutationHistory();
      const projectId = editor.current?.id;
      if (!projectId) return;
      listFiles(projectId)
        .then((files) => editor.setCurrent((p) => (p && p.id === projectId ? { ...p, files } : p)))
        .catch(() => undefined);
    };

    const leaveProject = () => {
      closeFileGate();
      d().editor.setCurrent(null);
      d().setTranscribeHints([]);
      d().clearTranscribeSession?.();
    };

    // `target` is a file id, or a load already asked for (see performOpenWorkspaceFile).
    const openFileUnguarded = async (target: string | FileLoadRequest, projectId = d().editor.current?.id) => {
      const { editor, dirty } = d();
      const fileId = typeof target === "string" ? target : target.fileId;
      if (editor.currentFileId && editor.currentFileId !== fileId) persistLeavingFileViewState(editor.currentFileId);
      const segments: SegmentDto[] | null = await editor.openFile(target);
      if (!segments) return;
      dirty.setSavedSnapshot(segments);
      if (projectId) writeLastWorkspace({ projectId, fileId });
    };

    // The newest load owns the busy spell: an older one that a newer load overtook leaves it on,
    // one that a move without busy overtook (opening a file of the open project) still ends it.
    const holdLoadBusy = () => {
      const mine = ++loadBusyOwner.current;
      d().beginBusy("load");
      return () => {
        if (loadBusyOwner.current !== mine) return false;
        d().endBusy();
        return true;
      };
    };

    const loadCtx: ProjectLoadContext = {
      holdLoadBusy,
      setError: (t) => d().setError(t),
      applyDetail: (detail) => d().applyDetail(detail),
      setCurrent: (p) => d().editor.setCurrent(p),
      closeFileGate,
      clearSavedSnapshot: () => d().dirty.clearSavedSnapshot(),
      hasUnsaved,
      currentProjectId: () => d().editor.current?.id ?? null,
      currentFileId: () => d().editor.currentFileId,
      openFileUnguarded,
      startNavigation,
      watchNavigation,
      refreshRecentFiles: () => d().refreshRecentFiles?.(),
    };

    const requestAppClose = () => {
      persistLeavingFileViewState(d().editor.currentFileId);
      closingAfterSave.current = true;
      setCloseGateOpen(false);
      proceedRef.current = null;
      destroyMainWindow().catch((error: unknown) => {
        closingAfterSave.current = false;
        d().setError(shellCommandErrorMessage(error));
      });
    };

    const performOpenWorkspaceFile = async ({ projectId, fileId }: WorkspaceFileTarget) => {
      const { editor } = d();
      setOpeningWorkspaceTarget({ projectId, fileId });
      d().setError("");
      const endBusy = holdLoadBusy();
      const newest = startNavigation();
      try {
        const switchingProject = editor.current?.id !== projectId;
        if (switchingProject && editor.currentFileId) closeFileGate();
        // The file's load goes out with the project's, not after it: one round trip, not two.
        const fileLoad = editor.requestFileLoad(fileId);
        if (switchingProject) {
          const detail = await projectLoadIfNewest(projectId, newest);
          if (!detail) return;
          d().applyDetail(detail);
        }
        // The guard already ran for this navigation.
        await openFileUnguarded(fileLoad, projectId);
      } catch (error) {
        if (!newest()) return;
        if (d().editor.current?.id !== projectId) {
          d().editor.setCurrent(null);
          closeFileGate();
        }
        d().setError(shellCommandErrorMessage(error));
      } finally {
        // Unless a newer load took over the busy spell and the target.
        if (endBusy()) setOpeningWorkspaceTarget(null);
      }
    };

    const performResumeEditorWorkspace = async () => {
      const target = await resolveEditorResumeTarget(d().projects);
      if (!target) d().setError(NOTHING_TO_RESUME_MESSAGE);
      else await performOpenWorkspaceFile(target);
    };

    // A click during a transcription meets its block dialog at once; one during a load overtakes
    // it (the load shows nothing then); during any other busy spell it runs once that ends (a
    // newer click replaces one still waiting).
    const navigateWhenIdle = (action: ProceedAction, whenIdle: () => void = () => navigateWithGuards(nav, action)) => {
      if (transcribeBusy()) navigateWithGuards(nav, action);
      else if (d().busyReason === "load") whenIdle();
      else void d().runWhenIdle("navigate", whenIdle);
    };

    const bridge: AppWindowCloseGuardBridge = {
      settle: () => d().settlePendingSaves(),
      shouldBlockClose: () => shouldBlockAppClose(transcribeBusy(), hasUnsaved()),
      onBlocked: () => {
        if (transcribeBusy()) openTranscribeBlock(nav, requestAppClose, "app-quit");
        else openUnsavedGate(nav, null, "app-quit");
      },
      isClosingAfterSave: () => closingAfterSave.current,
      onAllowClose: () => persistLeavingFileViewState(d().editor.currentFileId),
    };

    const hideUnsavedGate = () => {
      setCloseGateOpen(false);
      proceedRef.current = null;
    };

    // The parked navigation is dropped; a caller waiting on it hears false.
    const abandonUnsavedGate = () => {
      abortPendingGate.current?.();
      abortPendingGate.current = null;
      hideUnsavedGate();
    };

    // Quit, or run the parked navigation, once the edits were saved or discarded.
    const proceedPastUnsavedGate = (intent: CloseGateIntent) => {
      if (intent === "app-quit") {
        requestAppClose();
        return;
      }
      const action = proceedRef.current;
      hideUnsavedGate();
      if (action) runNow(action);
    };

    return {
      closeFileWrapped: () => afterPendingSaves(() => navigateWithGuards(nav, closeFileGate)),
      closeProjectWrapped: () => afterPendingSaves(() => navigateWithGuards(nav, leaveProject)),
      loadProject: (projectId: string) => {
        const load = () => performLoadProject(loadCtx, projectId);
        afterPendingSaves(() =>
          navigateWhenIdle(load, () => {
            const { editor } = d();
            const decision = decideLoadProject(editor.current?.id ?? null, projectId, hasUnsaved(), editor.currentFileId);
            if (decision === "load-guarded") navigateWithGuards(nav, load);
            else void load();
          }),
        );
      },
      loadProjectAfterImport: (projectId: string, preferredFileId?: string | null) => loadAfterImport(loadCtx, projectId, preferredFileId),
      refreshProjectHub: (projectId: string) => reloadHub(loadCtx, projectId),
      openFileWrapped: (fileId: string) =>
        afterPendingSaves(() => {
          switch (decideOpenFile(d().editor.currentFileId, fileId, hasUnsaved())) {
            case "open-guarded":
              navigateWithGuards(nav, () => openFileNow(fileId));
              return;
            case "noop-same-file-dirty":
              return;
            case "open-direct":
              void openFileNow(fileId);
          }
        }),
      openFileAfterImport: (fileId: string) => openFileNow(fileId),
      openLastEditorWorkspace: () => afterPendingSaves(() => navigateWhenIdle(performResumeEditorWorkspace)),
      openWorkspaceFile: (projectId: string, fileId: string) =>
        afterPendingSaves(() => navigateWhenIdle(() => performOpenWorkspaceFile({ projectId, fileId }))),
      runWithUnsavedNavigateGate: (action: ProceedAction) =>
        new Promise<boolean>((resolve, reject) =>
          afterPendingSaves(() => {
            const run = () => Promise.resolve(action()).then(() => resolve(true), reject);
            if (!hasUnsaved()) {
              void run();
              return;
            }
            abortPendingGate.current = () => resolve(false);
            openUnsavedGate(nav, () => {
              abortPendingGate.current = null;
              return run();
            });
          }),
        ),
      stayAfterCloseAttempt: abandonUnsavedGate,
      discardUnsavedAndClose: () => {
        const intent = live.current.closeGateIntent;
        if (intent === "app-quit") discardUnsavedEditsOnQuit(d().editor.currentFileId);
        proceedPastUnsavedGate(intent);
      },
      saveAndClose: async () => {
        const intent = live.current.closeGateIntent;
        // A save that started while the question stood would refuse this one.
        await d().settlePendingSaves();
        if (!hasUnsaved() || (await d().saveSegments())) {
          proceedPastUnsavedGate(intent);
          return;
        }
        d().setError(SAVE_FAILED_GATE_MESSAGE);
        if (intent === "navigate") abandonUnsavedGate();
      },
      cancelTranscribeNavBlock: () => cancelBlock(nav),
      confirmTranscribeNavBlock: async () => {
        const action = proceedRef.current;
        const intent = blockIntentRef.current;
        setTranscribeNavBlockStopping(true);
        setTranscribeNavBlockOpen(false);
        proceedRef.current = null;
        blockIntentRef.current = "navigate";
        try {
          if (!action) return;
          const { busyReason, batchCancelRef, cancelTranscribe } = d();
          if (busyReason === "batch_transcribe" && batchCancelRef?.current) await batchCancelRef.current();
          else await cancelTranscribe?.();
          navigateWithUnsavedOnly(nav, action, intent);
        } finally {
          setTranscribeNavBlockStopping(false);
        }
      },
      windowCloseGuardBridge: bridge,
    };
  }, []);

  return { closeGateOpen, closeGateIntent, transcribeNavBlockOpen, transcribeNavBlockStopping, openingWorkspaceTarget, ...api };
}

