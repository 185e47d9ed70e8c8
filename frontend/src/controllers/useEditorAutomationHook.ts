// A handle on the editor state for browser tests only: installed on window when the test harness has
// set window.__KERNO_TEST_HOOKS__ before the page loaded; nothing else sets that flag.
import { useEffect, useRef } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { getAutoSaveStatus, type AutoSaveStatus } from "../services/editor/autoSaveStatusStore";

export type EditorAutomationSource = {
  currentFileId: string | null;
  segments: SegmentDto[];
  getCurrentSegmentsSnapshot: () => SegmentDto[];
  updateSegmentText: (idx: number, text: string) => void;
};

export type EditorAutomationHandle = {
  fileId: () => string | null;
  segments: () => SegmentDto[];
  autoSaveStatus: () => AutoSaveStatus;
  updateSegmentText: (idx: number, text: string) => void;
};

declare global {
  interface Window {
    __KERNO_TEST_HOOKS__?: boolean;
    __KERNO_TEST_EDITOR__?: EditorAutomationHandle;
  }
}

export function useEditorAutomationHook(source: EditorAutomationSource): void {
  const live = useRef(source);
  live.current = source;
  useEffect(() => {
    if (window.__KERNO_TEST_HOOKS__ !== true) return;
    window.__KERNO_TEST_EDITOR__ = {
      fileId: () => live.current.currentFileId,
      segments: () => live.current.getCurrentSegmentsSnapshot(),
      autoSaveStatus: getAutoSaveStatus,
      updateSegmentText: (idx, text) => live.current.updateSegmentText(idx, text),
    };
    return () => {
      delete window.__KERNO_TEST_EDITOR__;
    };
  }, []);
}
