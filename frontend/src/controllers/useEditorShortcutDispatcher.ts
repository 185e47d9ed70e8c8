// The editor workspace's one key listener: matches a key press against the shortcut table, lets it
// through the focus gate, and runs the shortcut on the open file.
import { useEffect, useRef } from "react";
import { isTranscriptEditorCoreTarget } from "../components/editor/TranscriptEditorCore";
import { hasOpenDialogEscapeHandler } from "../hooks/dialogEscapeStack";
import type { SegmentDto } from "../ipc/projectTypes";
import type { ConfirmAdvanceStep } from "../services/editor/confirmAdvanceQueue";
import { getEditorShortcutDefinition, matchEditorShortcut } from "../services/editor/editorShortcuts";
import { createListKeyboardBurst, type ListKeyboardBurst } from "../services/editor/listKeyboardBurst";
import { resolveEffectiveFilteredIndices, resolveKeyboardAdvanceTarget, segmentListFilterNavStore } from "../services/editor/segmentListFilter";
import { copyTranscriptSelection, cutTranscriptSelection, pasteTranscriptClipboard, transcriptSelectedText } from "../services/editor/transcript/transcriptGuards";
import { openManualCorrectionMemoryDialog } from "../services/glossary/manualCorrectionDialogStore";
import {
  dispatchTranscriptEditorSelection,
  dispatchTranscriptEditorSelectionIndices,
  dispatchTranscriptFocusSegment,
  effectiveTranscriptPrimaryIdx,
  getTranscriptEditorView,
  getTranscriptProjectionSnapshot,
} from "../services/editor/transcriptEditorRegistry";
import { requestToggleActivityInbox } from "../services/ui/activityInboxEvents";
import { toast } from "../services/ui/toast";
import { finalizeWaveformListKeyboardSelection, selectSegmentThroughWaveform, stepWaveformZoom } from "../services/waveform/waveformEditorBridge";
import type { SegmentStructureController } from "./useSegmentStructureController";
import type { ProjectWaveformTransport } from "./useProjectWaveformTransport";
import { isEditableShortcutTarget } from "../hooks/useWelcomeWorkflowShortcuts";

export type EditorShortcutContext = {
  busy: boolean;
  currentFileId: string | null;
  segmentCount: () => number;
  getCurrentSegmentsSnapshot: () => readonly Pick<SegmentDto, "low_confidence">[];
  selectedIdx: number;
  setSelectedIdx: (idx: number) => void;
  structure: Pick<SegmentStructureController, "mergeSegmentRange" | "mergeWithNextAt" | "mergeWithPrevAt" | "splitAtPlayhead" | "requestDeleteSelection" | "requestDeleteSelectedIndices" | "requestDeleteSegmentAt">;
  undo: () => void;
  redo: () => void;
  saveSegments: () => unknown;
  toggleSegmentFrozen: () => unknown;
  enqueueConfirmAdvance: (step: ConfirmAdvanceStep) => boolean;
  closeFile: () => void;
  openSettings: () => void;
  openSegmentAnnotationDialog: (idx: number) => void;
  triggerFindReplaceShortcut: () => void;
  // The burst of a held ↑/↓ (the dispatcher's own); without it each step stands alone.
  listKeyboardBurst?: ListKeyboardBurst | null;
  // The open file's playback; null outside the editor's playback provider.
  playback: Pick<ProjectWaveformTransport, "hasMedia" | "toggleSessionPlay" | "handleToggleSelectedWaveformLoop" | "seekByDelta"> | null;
};

const EVEN_WHILE_BUSY = new Set(["workflow.openSettings", "workflow.openActivityInbox"]);
const FORM_FIELD_ALLOWED = new Set([
  "edit.undo",
  "edit.redo",
  "workflow.save",
  "workflow.confirmAdvance",
  "workflow.advanceSegment",
  "workflow.find",
  "workflow.openSettings",
  "workflow.openActivityInbox",
  "workflow.closeFile",
  "workflow.segmentAnnotation",
  "workflow.addCorrectionMemory",
]);
const PANEL_ALLOWED = new Set(["workflow.find", "workflow.openSettings", "workflow.openActivityInbox"]);
const REPEAT_IGNORED = new Set(["playback.toggle", "playback.toggleSegmentLoop"]);

const FRAME_SEC = 1 / 30;
export const NO_LOW_CONFIDENCE_HINT = "没有低置信度语段。";

// The nearest low-confidence segment before or after `from`, wrapping to the other end; -1 when none.
export function nextLowConfidenceIdx(list: readonly Pick<SegmentDto, "low_confidence">[], from: number, step: -1 | 1): number {
  const low = list.flatMap((s, i) => (s.low_confidence ? [i] : []));
  if (low.length === 0) return -1;
  const ahead = step > 0 ? low.find((i) => i > from) : [...low].reverse().find((i) => i < from);
  return ahead ?? (step > 0 ? low[0] : low[low.length - 1]);
}

const findOrRulePanelOpen = () =>
  ["find-replace-v2", "find-replace-v2-preview", "correction-rules-preview-v1"].some((id) => document.getElementById(id) !== null);

// Keys typed in a dialog belong to the dialog.
const inDialog = (target: EventTarget | null) => target instanceof Element && target.closest("[role='dialog'], [role='alertdialog'], dialog") !== null;

function inWaveformContext(target: EventTarget | null): boolean {
  const inside = (el: Element | null) =>
    el !== null && (el.closest(".editor-waveform-pane") !== null || (el.closest(".waveform-tier-scroll") !== null && !isTranscriptEditorCoreTarget(el)));
  return inside(target instanceof Element ? target : null) || inside(document.activeElement);
}

// The selection's envelope when several contiguous segments are selected.
function contiguousSelection(): { lo: number; hi: number } | null {
  const set = getTranscriptProjectionSnapshot().selectedSet;
  if (set.size < 2) return null;
  const sorted = [...set].sort((a, b) => a - b);
  return sorted[sorted.length - 1] - sorted[0] === sorted.length - 1 ? { lo: sorted[0], hi: sorted[sorted.length - 1] } : null;
}

// Whether the shortcut may run for this event; the gate's steps after matching.
export function editorShortcutGate(id: string, event: KeyboardEvent, ctx: Pick<EditorShortcutContext, "busy" | "currentFileId">, inText: boolean): boolean {
  if (event.repeat && REPEAT_IGNORED.has(id)) return false;
  if (id === "playback.toggle" && inDialog(event.target)) return false;
  if (id === "waveform.clearSelection" && hasOpenDialogEscapeHandler()) return false;
  if (findOrRulePanelOpen() && !PANEL_ALLOWED.has(id)) return false;
  const def = getEditorShortcutDefinition(id);
  if (def.scope === "waveform" && !inWaveformContext(event.target)) return false;
  if ((def.requiresOpenFile ?? true) && ctx.currentFileId === null) return false;
  if (ctx.busy && !EVEN_WHILE_BUSY.has(id)) return false;
  if (!inText && isEditableShortcutTarget(event.target) && !FORM_FIELD_ALLOWED.has(id) && !id.startsWith("segment.")) return false;
  return true;
}

// Runs a shortcut that passed the gate; false when it had nothing to do here.
export function executeEditorShortcut(id: string, ctx: EditorShortcutContext, event?: Pick<KeyboardEvent, "shiftKey" | "repeat">): boolean {
  const primary = () => effectiveTranscriptPrimaryIdx(ctx.selectedIdx);
  const count = ctx.segmentCount();
  const view = getTranscriptEditorView()?.view ?? null;
  switch (id) {
    case "workflow.openSettings":
      ctx.openSettings();
      return true;
    case "workflow.openActivityInbox":
      requestToggleActivityInbox();
      return true;
    case "segment.mergeNext":
    case "segment.mergePrev": {
      const range = contiguousSelection();
      if (range) ctx.structure.mergeSegmentRange(range.lo, range.hi);
      else if (id === "segment.mergeNext") ctx.structure.mergeWithNextAt(primary());
      else ctx.structure.mergeWithPrevAt(primary());
      return true;
    }
    case "segment.splitPlayhead":
      if (count > 0) ctx.structure.splitAtPlayhead();
      return true;
    case "segment.focusText":
      if (count > 0) dispatchTranscriptFocusSegment(primary());
      return true;
    case "segment.advancePrev":
    case "segment.advanceNext": {
      // A held key steps on from the burst's latest target, which may not have been drawn yet.
      const from = ctx.listKeyboardBurst?.target() ?? primary();
      const target = resolveKeyboardAdvanceTarget(from, id === "segment.advancePrev" ? -1 : 1, count, segmentListFilterNavStore.getState());
      if (target === null || target === undefined || target < 0) return true;
      if (ctx.listKeyboardBurst) ctx.listKeyboardBurst.scheduleAdvanceToSegment(target);
      else selectListKeyboardStep(ctx, target);
      return true;
    }
    case "segment.delete": {
      if (count === 0) return true;
      const set = [...getTranscriptProjectionSnapshot().selectedSet].filter((i) => i < count);
      const range = contiguousSelection();
      if (range) ctx.structure.requestDeleteSelection(range.lo, range.hi);
      else if (set.length > 1) ctx.structure.requestDeleteSelectedIndices(set);
      else ctx.structure.requestDeleteSegmentAt(primary());
      return true;
    }
    case "segment.freezeToggle":
      if (count > 0) void ctx.toggleSegmentFrozen();
      return true;
    case "playback.toggle":
      if (ctx.playback?.hasMedia) void ctx.playback.toggleSessionPlay();
      return true;
    case "playback.toggleSegmentLoop":
      if (ctx.playback?.hasMedia && count > 0 && primary() >= 0) void ctx.playback.handleToggleSelectedWaveformLoop();
      return true;
    case "waveform.selectSegmentPrev":
    case "waveform.selectSegmentNext": {
      // A held arrow steps through the segments as one burst.
      const target = primary() + (id === "waveform.selectSegmentPrev" ? -1 : 1);
      if (target < 0 || target >= count) return true;
      selectSegmentThroughWaveform(target, "waveformKeyboard", { shiftKey: Boolean(event?.shiftKey), burst: Boolean(event?.repeat) }, ctx.setSelectedIdx);
      return true;
    }
    case "waveform.clearSelection": {
      const set = getTranscriptProjectionSnapshot().selectedSet;
      if (set.size > 1) dispatchTranscriptEditorSelectionIndices([primary()], primary());
      else if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
      return true;
    }
    case "waveform.seekFramePrev":
    case "waveform.seekFrameNext":
      if (ctx.playback?.hasMedia) ctx.playback.seekByDelta(id === "waveform.seekFramePrev" ? -FRAME_SEC : FRAME_SEC);
      return true;
    case "waveform.lowConfidencePrev":
    case "waveform.lowConfidenceNext": {
      const target = nextLowConfidenceIdx(ctx.getCurrentSegmentsSnapshot(), primary(), id === "waveform.lowConfidencePrev" ? -1 : 1);
      if (target < 0) toast.info(NO_LOW_CONFIDENCE_HINT);
      else selectSegmentThroughWaveform(target, "waveform", {}, ctx.setSelectedIdx);
      return true;
    }
    case "waveform.zoomIn":
      return stepWaveformZoom("in");
    case "waveform.zoomOut":
      return stepWaveformZoom("out");
    case "edit.undo":
      ctx.undo();
      return true;
    case "edit.redo":
      ctx.redo();
      return true;
    case "edit.copy":
      if (view) void copyTranscriptSelection(view);
      return true;
    case "edit.cut":
      if (view) void cutTranscriptSelection(view);
      return true;
    case "edit.paste":
      if (view) void pasteTranscriptClipboard(view);
      return true;
    case "workflow.save":
      void ctx.saveSegments();
      return true;
    case "workflow.advanceSegment":
    case "workflow.firstProofAdvance":
    case "workflow.confirmAdvance":
      if (primary() >= 0 && primary() < count) {
        ctx.enqueueConfirmAdvance({ finalize: id === "workflow.confirmAdvance", firstProof: id === "workflow.firstProofAdvance" });
      }
      return true;
    case "workflow.closeFile":
      ctx.closeFile();
      return true;
    case "workflow.find":
      ctx.triggerFindReplaceShortcut();
      return true;
    case "workflow.segmentAnnotation":
      if (primary() >= 0 && primary() < count) ctx.openSegmentAnnotationDialog(primary());
      return true;
    case "workflow.addCorrectionMemory": {
      const selected = view ? transcriptSelectedText(view.state) : "";
      if (selected.trim() === "") return false;
      openManualCorrectionMemoryDialog(selected);
      return true;
    }
    default:
      // Keys that no editor action handles.
      return false;
  }
}

// One step of ↑/↓ outside the transcript text: the selection moves and the transcript scrolls to it.
function selectListKeyboardStep(ctx: Pick<EditorShortcutContext, "setSelectedIdx">, idx: number): void {
  ctx.setSelectedIdx(idx);
  dispatchTranscriptEditorSelection(idx, { source: "listKeyboard", reveal: true });
}

const isPlainListArrowKey = (event: KeyboardEvent) =>
  (event.key === "ArrowUp" || event.key === "ArrowDown") && !event.shiftKey && !event.altKey && !event.ctrlKey && !event.metaKey;

export function useEditorShortcutDispatcher(enabled: boolean, ctx: Omit<EditorShortcutContext, "listKeyboardBurst">): void {
  const live = useRef(ctx);
  live.current = ctx;
  const burst = useRef<ListKeyboardBurst | null>(null);
  burst.current ??= createListKeyboardBurst({
    isBusy: () => live.current.busy,
    segmentCount: () => live.current.segmentCount(),
    isDisplayed: (idx) => {
      const nav = segmentListFilterNavStore.getState();
      const indices = resolveEffectiveFilteredIndices(nav, live.current.segmentCount());
      return indices === undefined || (nav.visibleSet?.has(idx) ?? indices.includes(idx));
    },
    selectStep: (idx) => selectListKeyboardStep(live.current, idx),
    focusSegment: (idx) => void dispatchTranscriptFocusSegment(idx),
    finalizeViewport: (idx) => finalizeWaveformListKeyboardSelection(idx),
  });
  useEffect(() => {
    if (!enabled) return;
    const withBurst = (): EditorShortcutContext => ({ ...live.current, listKeyboardBurst: burst.current });
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing) return;
      const inText = isTranscriptEditorCoreTarget(event.target);
      const id = matchEditorShortcut(event, inText);
      if (!id || !editorShortcutGate(id, event, live.current, inText)) return;
      if (!executeEditorShortcut(id, withBurst(), event)) return;
      event.preventDefault();
      event.stopPropagation();
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (isPlainListArrowKey(event)) burst.current?.endBurst();
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      burst.current?.cancelPendingReveal();
    };
  }, [enabled]);
}
