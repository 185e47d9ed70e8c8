// Autosave of the open file's segments: one quiet save 1.5 s after the last change, never during an
// input-method composition, with the status the editor footer shows. The status follows the same
// unsaved test as the leave guard: text typed in the editor counts before it reaches the list, and
// during a composition too.
import { useCallback, useEffect, useMemo, useRef } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { setAutoSaveStatus as setStatus, type AutoSaveStatus } from "../services/editor/autoSaveStatusStore";
import { isTranscriptEditorComposing, subscribeTranscriptDocEdits } from "../services/editor/transcriptEditorRegistry";
import type { SaveSegmentsOptions } from "./segmentSavePersistPipeline";

export const AUTOSAVE_DEBOUNCE_MS = 1500;

export type { AutoSaveStatus };

const FOOTER_LABELS: Record<AutoSaveStatus, string> = {
  pending: "即将自动保存…",
  saving: "正在自动保存…",
  saved: "已自动保存",
  idle: "自动保存仅落库；已纳入记忆的词对会在保存时累计命中",
};

const DRAFT_PENDING_LABEL = "有未保存的修改";

// While a kept draft of the file holds edits the database lacks, nothing is claimed saved.
export const autoSaveFooterLabel = (status: AutoSaveStatus, draftPending = false): string =>
  draftPending && (status === "saved" || status === "idle") ? DRAFT_PENDING_LABEL : FOOTER_LABELS[status];

export type AutoSaveDeps = {
  enabled: boolean;
  fileId: string | null;
  segments: readonly SegmentDto[];
  busy: boolean;
  isSaveInFlight: () => boolean;
  hasUnsavedEdits: () => boolean;
  saveSegments: (options?: SaveSegmentsOptions) => Promise<boolean>;
  registerAutoSaveHooks: (clearScheduled: () => void, segmentsPersisted: () => void) => () => void;
};

// The status is kept in autoSaveStatusStore, read by the footer alone.
export type AutoSaveController = { clearScheduledAutoSave: () => void };

export function useAutoSaveSegments(deps: AutoSaveDeps): AutoSaveController {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = useRef(deps);
  live.current = deps;

  const clearScheduledAutoSave = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  // Nothing happens while busy or saving; the caller's checks differ only in what they do with the
  // timer and the status.
  const blocked = () => {
    const d = live.current;
    return !d.enabled || !d.fileId || d.busy || d.isSaveInFlight();
  };

  // The wait and its end call each other: a composition still under way when the wait ends puts the
  // save off by another wait.
  const scheduleIfUnsaved = useMemo(() => {
    const fire = () => {
      timer.current = null;
      if (blocked()) return;
      if (isTranscriptEditorComposing()) {
        schedule();
        return;
      }
      if (!live.current.hasUnsavedEdits()) {
        setStatus("saved");
        return;
      }
      setStatus("saving");
      void live.current.saveSegments({ quiet: true, countHits: true });
    };
    const schedule = () => {
      if (!live.current.hasUnsavedEdits()) {
        setStatus("saved");
        return;
      }
      clearScheduledAutoSave();
      timer.current = setTimeout(fire, AUTOSAVE_DEBOUNCE_MS);
      setStatus("pending");
    };
    return schedule;
  }, [clearScheduledAutoSave]);

  const { enabled, fileId, segments, busy, registerAutoSaveHooks } = deps;
  useEffect(() => {
    if (!enabled || !fileId) {
      clearScheduledAutoSave();
      setStatus("idle");
      return;
    }
    if (busy) {
      clearScheduledAutoSave();
      return;
    }
    if (live.current.isSaveInFlight()) return;
    scheduleIfUnsaved();
  }, [enabled, fileId, segments, busy, clearScheduledAutoSave, scheduleIfUnsaved]);

  // Typed text counts as soon as it is in the editor, before it reaches the list.
  useEffect(
    () =>
      subscribeTranscriptDocEdits(() => {
        if (!blocked()) scheduleIfUnsaved();
      }),
    [scheduleIfUnsaved],
  );

  // Edits made while a save ran are still unsaved after it: the wait starts again for them.
  useEffect(
    () =>
      registerAutoSaveHooks(clearScheduledAutoSave, () => {
        clearScheduledAutoSave();
        scheduleIfUnsaved();
      }),
    [registerAutoSaveHooks, clearScheduledAutoSave, scheduleIfUnsaved],
  );

  useEffect(
    () => () => {
      clearScheduledAutoSave();
      setStatus("idle");
    },
    [clearScheduledAutoSave],
  );

  return useMemo(() => ({ clearScheduledAutoSave }), [clearScheduledAutoSave]);
}
