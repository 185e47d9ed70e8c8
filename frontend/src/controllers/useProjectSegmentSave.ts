// The save controller: the one save of the open file's segments that every caller uses, the two stage
// confirmations built on it, and the restore of the segments from an edit-log entry.
import { useMemo, useRef, type MutableRefObject } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { loadFile } from "../ipc/fileApi";
import { fileRestoreSegmentsFromEditLog } from "../ipc/projectCrudApi";
import type { SegmentDto } from "../ipc/projectTypes";
import { findSegmentIndexByUid, normalizeSegmentList } from "../services/editor/segmentList";
import { normalizeSegmentTextStage, segmentCanFinalize, segmentCanMarkFirstProof, segmentHasUnsavedText } from "../services/editor/segmentStages";
import { waitForSaveIdle } from "../services/editor/waitForSaveIdle";
import { pushEditHistoryRestoreActivity } from "../services/ui/pushActivity";
import { toast } from "../services/ui/toast";
import { clearUnsavedDraft } from "../services/editor/unsavedDraftStore";
import { runProjectSavePersistPipeline, type SaveSegmentsOptions } from "./segmentSavePersistPipeline";
import type { BusyReason } from "./useProjectCrudController";
import type { ProjectEditorState } from "./useProjectEditorState";
import type { SegmentDirtyState } from "./useSegmentDirtyState";
import { clampSegmentIndex } from "./useSegmentMutationController";
import type { SegmentPublishApi } from "./useSegmentPublish";
import { refusedWhileBusy } from "./busyEditRefusal";

export type { SaveSegmentsOptions };

export type SegmentSaveDeps = {
  editor: Pick<ProjectEditorState, "current" | "currentFileId" | "setCurrent" | "selectedIdxRef">;
  publish: SegmentPublishApi;
  dirty: SegmentDirtyState;
  busy: boolean;
  beginBusy: (reason: BusyReason) => void;
  endBusy: () => void;
  setError: (text: string) => void;
  flushSegmentTextDrafts: () => void;
  // A stage change is an undo step of its own.
  pushUndo: () => void;
  restoredTexts: () => ReadonlyMap<string, string>;
  resetMutationHistory: () => void;
  collapseSelectionTo: (idx: number) => void;
  invalidateProjectFilesCaches: (projectIds: readonly string[]) => void;
};

type CallbackSlot = MutableRefObject<(() => void) | null>;

export type SegmentSaveController = {
  saveSegments: (options?: SaveSegmentsOptions) => Promise<boolean>;
  isSaveInFlight: () => boolean;
  confirmSegmentEditAndAdvance: (idx: number) => Promise<boolean>;
  markSegmentFinalized: (idx: number) => Promise<boolean>;
  markSegmentFirstProof: (idx: number) => Promise<boolean>;
  restoreEditorFromEditLog: (editLogId: number) => Promise<void>;
  // Autosave registers what clears its timer and what it does once segments were persisted.
  registerAutoSaveHooks: (clearScheduled: () => void, segmentsPersisted: () => void) => () => void;
};

const CONFIRM_KINDS = {
  finalize: {
    done: (stage: string) => stage === "finalized",
    allowed: segmentCanFinalize,
    intent: (segmentIdx: number, hadUnsavedDraft: boolean): SaveSegmentsOptions => ({ finalizeIntent: { segmentIdx, hadUnsavedDraft } }),
    failure: "定稿失败：请稍候再试（可能正在自动保存）",
  },
  firstProof: {
    done: (stage: string) => stage === "first_proof" || stage === "finalized",
    allowed: segmentCanMarkFirstProof,
    intent: (segmentIdx: number): SaveSegmentsOptions => ({ firstProofIntent: { segmentIdx } }),
    failure: "标记一校失败：请稍候再试（可能正在自动保存）",
  },
} as const;

export function useProjectSegmentSave(deps: SegmentSaveDeps): SegmentSaveController {
  const live = useRef(deps);
  live.current = deps;
  const inFlight = useRef(false);
  const clearScheduledAutoSave: CallbackSlot = useRef(null);
  const segmentsPersisted: CallbackSlot = useRef(null);

  return useMemo(() => {
    const d = () => live.current;
    const isSaveInFlight = () => inFlight.current;

    const saveSegments = async (options: SaveSegmentsOptions = {}) => {
      if (inFlight.current) return false;
      const { editor, setError } = d();
      const project = editor.current;
      const fileId = editor.currentFileId;
      if (!project || !fileId) {
        setError("请先打开一个文件后再保存");
        return false;
      }
      if (d().busy) {
        setError("处理中，请稍候再保存");
        return false;
      }
      clearScheduledAutoSave.current?.();
      inFlight.current = true;
      setError("");
      try {
        d().flushSegmentTextDrafts();
        const base = await runProjectSavePersistPipeline(
          {
            projectId: project.id,
            fileId,
            publish: d().publish,
            savedSnapshot: d().dirty.peekSavedSnapshot(),
            restoredTexts: d().restoredTexts(),
            selectedIdx: () => d().editor.selectedIdxRef.current,
            collapseSelectionTo: (idx) => d().collapseSelectionTo(idx),
            storeProjectDetail: (detail) => d().editor.setCurrent((p) => (p && p.id === detail.id ? { ...p, ...detail } : p)),
          },
          options,
        );
        d().dirty.setSavedSnapshot(base);
        clearUnsavedDraft(fileId);
        segmentsPersisted.current?.();
        d().invalidateProjectFilesCaches([project.id]);
        if (!options.quiet) toast.success("保存成功");
        return true;
      } catch (error) {
        d().setError(shellCommandErrorMessage(error));
        return false;
      } finally {
        inFlight.current = false;
      }
    };

    const confirmSegment = async (kind: keyof typeof CONFIRM_KINDS, idx: number) => {
      const rule = CONFIRM_KINDS[kind];
      const { editor, busy, publish, dirty } = d();
      if (!editor.current || !editor.currentFileId || refusedWhileBusy(d())) return false;
      d().flushSegmentTextDrafts();
      const list = publish.getCurrentSegmentsSnapshot();
      if (idx < 0 || idx >= list.length) return false;
      if (rule.done(normalizeSegmentTextStage(list[idx].text_stage))) return true;
      if (!rule.allowed(list, idx, busy)) return false;
      clearScheduledAutoSave.current?.();
      const hadUnsaved = segmentHasUnsavedText(list, dirty.getSavedSnapshot(), idx);
      if (inFlight.current && !(await waitForSaveIdle(isSaveInFlight))) {
        toast.warning("保存语段失败：自动保存耗时过长，请稍候再试");
        return false;
      }
      const options: SaveSegmentsOptions = { quiet: true, countHits: hadUnsaved, ...rule.intent(idx, hadUnsaved) };
      d().pushUndo();
      let saved = await saveSegments(options);
      if (!saved && inFlight.current && (await waitForSaveIdle(isSaveInFlight))) saved = await saveSegments(options);
      if (!saved) toast.warning(rule.failure);
      return saved;
    };

    const restoreEditorFromEditLog = async (editLogId: number) => {
      const { editor, busy } = d();
      const fileId = editor.currentFileId;
      if (busy) {
        toast.warning("处理中，请稍候再恢复");
        return;
      }
      if (!fileId) {
        toast.warning("请先打开一个文件");
        return;
      }
      if (!(await waitForSaveIdle(isSaveInFlight))) {
        d().setError("保存尚未结束，请稍候再恢复");
        return;
      }
      clearScheduledAutoSave.current?.();
      inFlight.current = true;
      d().beginBusy("save");
      d().setError("");
      try {
        d().resetMutationHistory();
        await fileRestoreSegmentsFromEditLog(fileId, editLogId);
        const file = await loadFile(fileId);
        const before = d().publish.getCurrentSegmentsSnapshot();
        const selected = d().editor.selectedIdxRef.current;
        const selectedUid = before[selected]?.uid;
        const restored: SegmentDto[] = normalizeSegmentList(file.segments);
        d().publish.publishStructure(restored);
        const sameUid = findSegmentIndexByUid(restored, selectedUid);
        d().collapseSelectionTo(sameUid >= 0 ? sameUid : clampSegmentIndex(selected, restored.length));
        d().dirty.setSavedSnapshot(restored);
        clearUnsavedDraft(fileId);
        segmentsPersisted.current?.();
        const project = d().editor.current;
        if (project) {
          d().invalidateProjectFilesCaches([project.id]);
          const label = file.name.trim() || project.name;
          pushEditHistoryRestoreActivity(project.id, fileId, label);
        } else {
          toast.success("已恢复到所选版本");
        }
      } catch (error) {
        d().setError(shellCommandErrorMessage(error));
        throw error;
      } finally {
        inFlight.current = false;
        d().endBusy();
      }
    };

    return {
      saveSegments,
      isSaveInFlight,
      confirmSegmentEditAndAdvance: (idx: number) => confirmSegment("finalize", idx),
      markSegmentFinalized: (idx: number) => confirmSegment("finalize", idx),
      markSegmentFirstProof: (idx: number) => confirmSegment("firstProof", idx),
      restoreEditorFromEditLog,
      registerAutoSaveHooks: (clear: () => void, persisted: () => void) => {
        clearScheduledAutoSave.current = clear;
        segmentsPersisted.current = persisted;
        return () => {
          if (clearScheduledAutoSave.current === clear) clearScheduledAutoSave.current = null;
          if (segmentsPersisted.current === persisted) segmentsPersisted.current = null;
        };
      },
    };
  }, []);
}
