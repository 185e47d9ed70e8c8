// The editor footer's counts (segments and body characters) and its rotating shortcut hint.
import { useEffect, useMemo, useState } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { editorShortcutFooterHints } from "../services/editor/editorShortcuts";
import { countTranscriptBodyCharacters } from "../services/editor/transcriptRowMetrics";

// Counted once per record object: list updates replace only the records they change.
const charCounts = new WeakMap<SegmentDto, number>();
function recordCharCount(s: SegmentDto): number {
  let n = charCounts.get(s);
  if (n === undefined) {
    n = countTranscriptBodyCharacters(s.text);
    charCounts.set(s, n);
  }
  return n;
}

export function useTranscriptFooterStats(list: readonly SegmentDto[]): { segmentCount: number; charCount: number } {
  return useMemo(() => ({ segmentCount: list.length, charCount: list.reduce((sum, s) => sum + recordCharCount(s), 0) }), [list]);
}

export const formatTranscriptFooterCounts = (segmentCount: number, charCount: number) =>
  `${segmentCount} 条语段 · ${charCount.toLocaleString("zh-CN")} 字`;

export const FOOTER_HINT_INTERVAL_MS = 8000;

export function useEditorFooterShortcutHintRotation(enabled: boolean, intervalMs = FOOTER_HINT_INTERVAL_MS): string {
  const hints = useMemo(() => editorShortcutFooterHints(), []);
  const [at, setAt] = useState(0);
  useEffect(() => {
    setAt(0);
    if (!enabled) return;
    const timer = setInterval(() => setAt((i) => (i + 1) % hints.length), intervalMs);
    return () => clearInterval(timer);
  }, [enabled, intervalMs, hints.length]);
  return enabled ? hints[at] : "";
}
