// The editor footer's counts (segments and body characters) and its rotating shortcut hint.
import { useEffect, useMemo, useState } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { editorShortcutFooterHints } from "../services/editor/editorShortcuts";
import {
  addTextAmounts,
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

export function useTranscriptFooterStats(list: readonly SegmentDto[]): { segmentCount: number; textAmount: TranscriptTextAmount } {
  return useMemo(() => ({ segmentCount: list.length, textAmount: list.reduce((sum, s) => addTextAmounts(sum, recordTextAmount(s)), EMPTY_TEXT_AMOUNT) }), [list]);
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
