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
import { afterNextPaint } from "../utils/afterNextPaint";

// Measured once per record object: list updates replace only the records they change.
const amounts = new WeakMap<SegmentDto, TranscriptTextAmount>();

// More records than this not measured yet (a file just opened, a replace-all): the list is measured
// after the next frame, so that a long file's first rows are drawn first, this many records a task,
// so that the frames after them do not wait for the whole list either. Until then the footer shows
// the segment count alone.
const MEASURED_AT_ONCE = 500;

// Summed without a new object per record: every handover of typed text counts the whole list again.
// With a limit: null once more than `unmeasuredLimit` records had to be measured (those measured stay
// remembered).
function listTextAmount(list: readonly SegmentDto[]): TranscriptTextAmount;
function listTextAmount(list: readonly SegmentDto[], unmeasuredLimit: number): TranscriptTextAmount | null;
function listTextAmount(list: readonly SegmentDto[], unmeasuredLimit = Infinity): TranscriptTextAmount | null {
  let chars = 0;
  let words = 0;
  let ideographic = false;
  let unmeasured = 0;
  for (const s of list) {
    let a = amounts.get(s);
    if (a === undefined) {
      if (++unmeasured > unmeasuredLimit) return null;
      a = measureTranscriptText(s.text);
      amounts.set(s, a);
    }
    chars += a.chars;
    words += a.words;
    ideographic ||= a.ideographic;
  }
  return { chars, words, ideographic };
}

type FooterStats = { segmentCount: number; textAmount: TranscriptTextAmount | null };

export function useTranscriptFooterStats(list: readonly SegmentDto[]): FooterStats {
  const atOnce = useMemo(() => (list.length === 0 ? EMPTY_TEXT_AMOUNT : listTextAmount(list, MEASURED_AT_ONCE)), [list]);
  const [later, setLater] = useState<{ list: readonly SegmentDto[]; amount: TranscriptTextAmount } | null>(null);
  useEffect(() => {
    if (atOnce !== null) return;
    let next: ReturnType<typeof setTimeout> | undefined;
    const slice = () => {
      const amount = listTextAmount(list, MEASURED_AT_ONCE);
      if (amount === null) next = setTimeout(slice, 0);
      else setLater({ list, amount });
    };
    const cancelPaint = afterNextPaint(slice);
    return () => {
      cancelPaint();
      clearTimeout(next);
    };
  }, [list, atOnce]);
  return { segmentCount: list.length, textAmount: atOnce ?? (later?.list === list ? later.amount : null) };
}

export const formatTranscriptFooterCounts = (segmentCount: number, textAmount: TranscriptTextAmount | null) =>
  textAmount === null ? `${segmentCount} 条语段` : `${segmentCount} 条语段 · ${formatTranscriptTextAmount(textAmount)}`;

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
