// The controller behind the rule-correction preview (stage A): loads the stable rules and the memory,
// builds the changes on the live list with the conflicts, health report and read-only hints, tracks
// which changes are kept and which one the editor highlights, and writes the kept ones back and saves.
import { useMemo, useRef, useState } from "react";
import { correctionMemoryList, correctionStableRulesList } from "../ipc/correctionApi";
import { shellCommandErrorMessage } from "../ipc/commandError";
import type { SegmentDto } from "../ipc/projectTypes";
import { buildLexiconHealthReport, listLearningCorrectionHintsForSegments, type LearningCorrectionHint, type LexiconHealthReport } from "../services/correction/lexiconHealth";
import {
  buildStageAPreviewChanges,
  correctionChangeEditorRange,
  correctionRulePairsFromStableRules,
  countHygieneTouchedSegments,
  detectStableCorrectionRuleConflicts,
  filterReadOnlyCorrectionRuleHints,
  formatStableRuleConflictMessage,
  parseCorrectionRuleHintsFromWarnings,
  type CorrectionHintPair,
  type SegmentCorrectionChange,
  type StableCorrectionRuleConflict,
} from "../services/editor/stageACorrection";
import { editorTextToolBlockReason } from "../services/editor/findReplace";
import { dispatchTranscriptApplyTextsBulk, dispatchTranscriptEditorSelection } from "../services/editor/transcriptEditorRegistry";
import { toast } from "../services/ui/toast";
import type { SaveSegmentsOptions } from "./segmentSavePersistPipeline";
import type { SegmentPublishApi } from "./useSegmentPublish";
import { refusedWhileBusy } from "./busyEditRefusal";

export type CorrectionRulesTrigger = "manual" | "postTranscribe";

type Hints = { readOnlyTranscribeHints: CorrectionHintPair[]; readOnlyLearningHints: LearningCorrectionHint[]; lexiconHealth: LexiconHealthReport; trigger: CorrectionRulesTrigger };

export type CorrectionRulesDialogState =
  | { phase: "closed" }
  | { phase: "loading"; trigger: CorrectionRulesTrigger }
  | ({ phase: "preview"; changes: SegmentCorrectionChange[]; ruleCount: number; hygieneTouchedCount: number; selectedSegmentIdxs: number[]; stableConflicts: StableCorrectionRuleConflict[] } & Hints)
  | ({ phase: "empty" } & Hints);

export const WRITEBACK_NONE_APPLIED = "所选语段已不存在或 uid 已变化，请关闭预览后重新生成候选。";
export const WRITEBACK_SAVE_FAILED = "纠错规则已写回，但保存失败，请稍后手动保存。";

export type CorrectionRulesDeps = {
  busy: boolean;
  currentFileId: string | null;
  publish: Pick<SegmentPublishApi, "getCurrentSegmentsSnapshot" | "publishTextBulk">;
  flushSegmentTextDrafts: () => void;
  pushUndo: () => void;
  saveSegments: (options?: SaveSegmentsOptions) => Promise<boolean>;
  setError: (text: string) => void;
  setSelectedIdx: (idx: number) => void;
  // The warnings of the open file's last transcription, when the transcription controller knows them.
  lastTranscribeWarnings?: () => readonly string[];
};

export type CorrectionRulesController = {
  correctionRulesDialog: CorrectionRulesDialogState;
  canApplyCorrectionRules: boolean;
  correctionRulesBlockReason: string | null;
  correctionRulesPreviewFocusIdx: number | null;
  correctionRulesEditorHighlight: { segmentIdx: number; charStart: number; charEnd: number } | null;
  correctionRulesStableConflictMessage: string | null;
  openCorrectionRulesManual: () => Promise<void>;
  requestPostTranscribeProcessing: () => Promise<void>;
  confirmCorrectionRulesWriteback: () => Promise<void>;
  toggleCorrectionRulesSegment: (segmentIdx: number) => void;
  focusCorrectionRulesPreviewSegment: (segmentIdx: number) => void;
  cancelCorrectionRules: () => void;
  closeCorrectionRulesEmpty: () => void;
};

export const correctionRulesBlockReasonFor = (currentFileId: string | null, busy: boolean, segmentCount: number) =>
  editorTextToolBlockReason(currentFileId, busy, segmentCount, "当前文件没有语段，无法规则纠错");

const CLOSED: CorrectionRulesDialogState = { phase: "closed" };

// Finds the change's segment by uid, else by index.
function segmentIndexForChange(list: readonly SegmentDto[], change: SegmentCorrectionChange): number {
  if (change.uid !== "") return list.findIndex((s) => s.uid === change.uid);
  return change.segmentIdx < list.length ? change.segmentIdx : -1;
}

export function useCorrectionRulesController(deps: CorrectionRulesDeps, segmentCount: number): CorrectionRulesController {
  const [dialog, setDialogState] = useState<CorrectionRulesDialogState>(CLOSED);
  const [focusIdx, setFocusIdx] = useState<number | null>(null);
  const live = useRef({ deps, dialog });
  live.current.deps = deps;
  const setDialog = (next: CorrectionRulesDialogState) => {
    live.current.dialog = next;
    setDialogState(next);
  };
  const loadSeq = useRef(0);

  const actions = useMemo(() => {
    const d = () => live.current.deps;
    const focus = (idx: number | null) => {
      setFocusIdx(idx);
      if (idx === null) return;
      d().setSelectedIdx(idx);
      dispatchTranscriptEditorSelection(idx, { reveal: true, source: "correctionRules" });
    };
    const close = () => {
      loadSeq.current += 1;
      setDialog(CLOSED);
      setFocusIdx(null);
    };
    const open = async (trigger: CorrectionRulesTrigger) => {
      const list0 = d().publish.getCurrentSegmentsSnapshot();
      const blocked = correctionRulesBlockReasonFor(d().currentFileId, d().busy, list0.length);
      if (blocked !== null) return d().setError(blocked);
      const seq = ++loadSeq.current;
      setDialog({ phase: "loading", trigger });
      setFocusIdx(null);
      d().setError("");
      d().flushSegmentTextDrafts();
      try {
        const [stableRules, memoryEntries] = await Promise.all([correctionStableRulesList(), correctionMemoryList()]);
        if (seq !== loadSeq.current) return;
        const list = d().publish.getCurrentSegmentsSnapshot();
        const pairs = correctionRulePairsFromStableRules(stableRules);
        const changes = buildStageAPreviewChanges(list, pairs);
        const stableConflicts = detectStableCorrectionRuleConflicts(stableRules);
        const lexiconHealth = buildLexiconHealthReport({ memoryEntries, stableRules, stableConflicts, segments: list });
        const readOnlyTranscribeHints = filterReadOnlyCorrectionRuleHints(parseCorrectionRuleHintsFromWarnings(d().lastTranscribeWarnings?.() ?? []), pairs);
        const shown = new Set(readOnlyTranscribeHints.map((h) => `${h.beforeText}\u0000${h.afterText}`));
        const readOnlyLearningHints = listLearningCorrectionHintsForSegments(memoryEntries, pairs, list).filter((h) => !shown.has(`${h.beforeText}\u0000${h.afterText}`));
        const hints = { readOnlyTranscribeHints, readOnlyLearningHints, lexiconHealth, trigger };
        if (changes.length === 0) {
          setDialog({ phase: "empty", ...hints });
          return;
        }
        setDialog({
          phase: "preview",
          changes,
          ruleCount: pairs.length,
          hygieneTouchedCount: countHygieneTouchedSegments(list),
          selectedSegmentIdxs: changes.map((c) => c.segmentIdx),
          stableConflicts,
          ...hints,
        });
        focus(changes[0].segmentIdx);
      } catch (error) {
        if (seq !== loadSeq.current) return;
        close();
        d().setError(shellCommandErrorMessage(error));
      }
    };
    return {
      openCorrectionRulesManual: () => open("manual"),
      requestPostTranscribeProcessing: () => open("postTranscribe"),
      confirmCorrectionRulesWriteback: async () => {
        const cur = live.current.dialog;
        if (cur.phase !== "preview" || cur.stableConflicts.length > 0 || cur.selectedSegmentIdxs.length === 0 || refusedWhileBusy(d())) return;
        d().flushSegmentTextDrafts();
        d().pushUndo();
        const list = [...d().publish.getCurrentSegmentsSnapshot()];
        const selected = new Set(cur.selectedSegmentIdxs);
        const changed: number[] = [];
        for (const change of cur.changes) {
          if (!selected.has(change.segmentIdx)) continue;
          const idx = segmentIndexForChange(list, change);
          if (idx < 0 || list[idx].frozen) continue;
          list[idx] = { ...list[idx], text: change.afterText };
          changed.push(idx);
        }
        if (changed.length === 0) {
          d().setError(WRITEBACK_NONE_APPLIED);
          return;
        }
        dispatchTranscriptApplyTextsBulk(changed.map((segmentIdx) => ({ segmentIdx, text: list[segmentIdx].text })));
        d().publish.publishTextBulk(list);
        close();
        if (!(await d().saveSegments({ quiet: true, countHits: true }))) toast.warning(WRITEBACK_SAVE_FAILED);
      },
      toggleCorrectionRulesSegment: (segmentIdx: number) => {
        const cur = live.current.dialog;
        if (cur.phase !== "preview") return;
        const has = cur.selectedSegmentIdxs.includes(segmentIdx);
        const next = has ? cur.selectedSegmentIdxs.filter((i) => i !== segmentIdx) : [...cur.selectedSegmentIdxs, segmentIdx];
        setDialog({ ...cur, selectedSegmentIdxs: next });
      },
      focusCorrectionRulesPreviewSegment: (segmentIdx: number) => {
        if (live.current.dialog.phase === "preview") focus(segmentIdx);
      },
      cancelCorrectionRules: close,
      closeCorrectionRulesEmpty: close,
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const blockReason = correctionRulesBlockReasonFor(deps.currentFileId, deps.busy, segmentCount);
  const focusedChange = dialog.phase === "preview" && focusIdx !== null ? dialog.changes.find((c) => c.segmentIdx === focusIdx) : undefined;
  const range = focusedChange ? correctionChangeEditorRange(focusedChange) : null;
  return {
    correctionRulesDialog: dialog,
    canApplyCorrectionRules: blockReason === null,
    correctionRulesBlockReason: blockReason,
    correctionRulesPreviewFocusIdx: dialog.phase === "preview" ? focusIdx : null,
    correctionRulesEditorHighlight: focusedChange && range ? { segmentIdx: focusedChange.segmentIdx, ...range } : null,
    correctionRulesStableConflictMessage: dialog.phase === "preview" && dialog.stableConflicts.length > 0 ? formatStableRuleConflictMessage(dialog.stableConflicts) : null,
    ...actions,
  };
}
