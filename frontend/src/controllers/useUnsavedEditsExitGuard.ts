// Nothing typed is lost when the page goes away: while the open file has unsaved edits (or a kept
// draft is on offer, or a save or a confirmed segment's save is still to end) the page asks before it unloads, sends the pending save as it goes (pagehide),
// and keeps a draft of the unsaved list under the data root, cleared by every save, for a page that
// ends without warning or a save too long to send on the way out.
import { useEffect, useRef } from "react";
import { fileSaveSegmentsArgs } from "../ipc/fileApi";
import { invokeOnPageExit } from "../ipc/pageExitInvoke";
import type { SegmentDto } from "../ipc/projectTypes";
import { subscribeAutoSaveStatus } from "../services/editor/autoSaveStatusStore";
import { segmentsToLearnBaselineAligned } from "../services/editor/learnBaseline";
import { prepareSegmentsForPersist } from "../services/editor/segmentList";
import { applyStagePatchesBeforePersist } from "../services/editor/segmentStages";
import { segmentsWithEditorText, subscribeTranscriptDocEdits } from "../services/editor/transcriptEditorRegistry";
import { unsavedEditsDiscarded } from "../services/editor/unsavedEditsDiscard";
import {
  clearOpenEditorFile,
  clearUnsavedDraft,
  draftChanges,
  draftOnOffer,
  nextDraftStampMs,
  writeOpenEditorFile,
  writeUnsavedDraft,
  writeUnsavedDraftOnExit,
  type EditorFileTarget,
  type UnsavedDraft,
} from "../services/editor/unsavedDraftStore";
import type { ProjectEditorState } from "./useProjectEditorState";
import type { SegmentDirtyState } from "./useSegmentDirtyState";

// Typing keeps the draft at most this far behind.
export const UNSAVED_DRAFT_DELAY_MS = 250;

export type ExitGuardDeps = {
  editor: Pick<ProjectEditorState, "current" | "currentFileId" | "segments">;
  dirty: Pick<SegmentDirtyState, "hasUnsavedEdits" | "hasUnsavedSegmentChanges" | "getSavedSnapshot" | "peekSavedSnapshot">;
  getCurrentSegmentsSnapshot: () => SegmentDto[];
  flushSegmentTextDrafts: () => void;
  // Confirmations queued and a save under way (null: none); the page asks before it goes while there are.
  settlePendingSaves: () => Promise<void> | null;
};

export function useUnsavedEditsExitGuard(deps: ExitGuardDeps): void {
  const live = useRef(deps);
  live.current = deps;
  const projectId = deps.editor.current?.id ?? null;
  const fileId = deps.editor.currentFileId;
  const fileName = deps.editor.current?.files.find((f) => f.id === fileId)?.name ?? "";
  const scheduleDraftRef = useRef<() => void>(() => undefined);

  useEffect(() => {
    const target = (): EditorFileTarget | null => {
      const { editor } = live.current;
      const id = editor.currentFileId;
      if (!editor.current || !id) return null;
      return { projectId: editor.current.id, fileId: id, fileName: editor.current.files.find((f) => f.id === id)?.name ?? "" };
    };
    // Only what differs from the saved list is written, so typing in a long list writes little.
    const draftOf = (t: EditorFileTarget, segments: readonly SegmentDto[], saved: readonly SegmentDto[], sentOnExit: boolean): UnsavedDraft => ({
      ...t,
      ...draftChanges(segments, saved),
      writtenAtMs: nextDraftStampMs(),
      sentOnExit,
    });
    // Set once the page sent its draft on the way out: that one is the last word (the page still sees
    // its visibility change and timers after it, and a draft written then would replace it).
    let leftWithDraft = false;
    // Without changing the list: what the editor shows, kept when it differs from what was saved.
    const syncDraft = () => {
      const t = target();
      if (!t || leftWithDraft || unsavedEditsDiscarded()) return;
      const { dirty } = live.current;
      if (dirty.hasUnsavedEdits()) writeUnsavedDraft(draftOf(t, segmentsWithEditorText(live.current.getCurrentSegmentsSnapshot()), dirty.peekSavedSnapshot(), false));
      else clearUnsavedDraft(t.fileId);
    };
    let timer: ReturnType<typeof setTimeout> | null = null;
    const scheduleDraft = () => {
      if (timer === null) timer = setTimeout(() => ((timer = null), syncDraft()), UNSAVED_DRAFT_DELAY_MS);
    };
    const unsubscribe = subscribeTranscriptDocEdits(scheduleDraft);
    scheduleDraftRef.current = scheduleDraft;

    const beforeUnload = (event: BeforeUnloadEvent) => {
      if (unsavedEditsDiscarded()) return;
      const saving = live.current.settlePendingSaves() !== null;
      if (!saving && draftOnOffer() === null && !live.current.dirty.hasUnsavedEdits()) return;
      syncDraft();
      event.preventDefault();
      event.returnValue = "";
    };
    const pageHide = () => {
      const t = target();
      if (!t || unsavedEditsDiscarded()) return;
      const { dirty, flushSegmentTextDrafts, getCurrentSegmentsSnapshot } = live.current;
      flushSegmentTextDrafts();
      if (!dirty.hasUnsavedSegmentChanges()) return;
      const saved = dirty.getSavedSnapshot();
      const staged = applyStagePatchesBeforePersist(getCurrentSegmentsSnapshot(), saved);
      const args = fileSaveSegmentsArgs(t.fileId, prepareSegmentsForPersist(staged), { learnBaselineTexts: segmentsToLearnBaselineAligned(saved, staged) });
      // A save too long for the way out stays a draft, offered back at the next start.
      writeUnsavedDraftOnExit(draftOf(t, staged, saved, invokeOnPageExit("file_save_segments", args) === "sent"));
      leftWithDraft = true;
    };
    // Back from the browser's page cache: the page is in use again.
    const pageShow = (event: PageTransitionEvent) => {
      if (event.persisted) leftWithDraft = false;
    };
    const hidden = () => {
      if (document.visibilityState === "hidden") syncDraft();
    };
    window.addEventListener("beforeunload", beforeUnload);
    window.addEventListener("pagehide", pageHide);
    window.addEventListener("pageshow", pageShow);
    document.addEventListener("visibilitychange", hidden);
    return () => {
      if (timer !== null) clearTimeout(timer);
      unsubscribe();
      window.removeEventListener("beforeunload", beforeUnload);
      window.removeEventListener("pagehide", pageHide);
      window.removeEventListener("pageshow", pageShow);
      document.removeEventListener("visibilitychange", hidden);
    };
  }, []);

  // The open file, for a page loaded again after a crash.
  useEffect(() => {
    if (projectId && fileId) writeOpenEditorFile({ projectId, fileId, fileName });
    else clearOpenEditorFile();
  }, [projectId, fileId, fileName]);
  // A file left behind keeps no draft: it was saved, or its edits were discarded at the leave guard.
  useEffect(() => (fileId ? () => clearUnsavedDraft(fileId) : undefined), [fileId]);

  useEffect(() => scheduleDraftRef.current(), [deps.editor.segments]);
  // A save that ended moves the autosave status: the draft is then written again or dropped.
  useEffect(() => subscribeAutoSaveStatus(() => scheduleDraftRef.current()), []);
}
