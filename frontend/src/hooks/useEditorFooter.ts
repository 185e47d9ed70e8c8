// The editor footer's counts (segments and body characters) and its rotating shortcut hint.
import { useEffect, useMemo, useState } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { editorShortcutFooterHints } from "../services/editor/editorShortcuts";
import {
  EMPTY_TEXT_AMOUNT,
  formatTranscriptTextAmount,
  measureTranscriptText,
  type TranscriptTextAmount,
} from "../services/editor/transcriptTextAmount";

// Measured once per record object: list updates replace only the records they change.
const amounts = new WeakMap<SegmentDto, TranscriptTextAmount>();
function recordTextAmount(s: SegmentDto): TranscriptTextAmount {
  let amount = amounts.get(s);
  if (amount === undefined) {
    amount = measureTranscriptText(s.text);
    amounts.set(s, amount);
  }
  return amount;
}

// Summed without a new object per record: every handover of typed text counts the whole list again.
function listTextAmount(list: readonly SegmentDto[]): TranscriptTextAmount {
  let chars = 0;
  let words = 0;
  let ideographic = false;
  for (const s of list) {
    const a = recordTextAmount(s);
    chars += a.chars;
    words += a.words;
    ideographic ||= a.ideographic;
  }
  return { chars, words, ideographic };
}

export function useTranscriptFooterStats(list: readonly SegmentDto[]): { segmentCount: number; textAmount: TranscriptTextAmount } {
  return useMemo(() => ({ segmentCount: list.length, textAmount: list.length === 0 ? EMPTY_TEXT_AMOUNT : listTextAmount(list) }), [list]);
}

export const formatTranscriptFooterCounts = (segmentCount: number, textAmount: TranscriptTextAmount) =>
  `${segmentCount} 条语段 · ${formatTranscriptTextAmount(textAmount)}`;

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
