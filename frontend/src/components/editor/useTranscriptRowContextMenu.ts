// The right-click menu of the transcript rows: built from the selection, the frozen state, the
// selected text and the clipboard when it opens, and carried out on the open file.
import { useCallback, useRef, useState } from "react";
import type { SegmentDto } from "../../ipc/projectTypes";
import { buildSegmentRowContextMenuItems, type SegmentMenuItem, type SegmentMenuOrigin } from "../../services/editor/segmentContextMenuModel";
import { segmentCanFinalize, segmentCanMarkFirstProof } from "../../services/editor/segmentStages";
import type { ContextMenuRequest } from "../../services/editor/transcript/transcriptPointer";
import { copyTranscriptSelection, cutTranscriptSelection, pasteTranscriptClipboard, readClipboardHasText } from "../../services/editor/transcript/transcriptGuards";
import { dispatchTranscriptEditorSelection, getTranscriptEditorView, getTranscriptProjectionSnapshot } from "../../services/editor/transcriptEditorRegistry";
import type { SegmentStructureController } from "../../pages/useSegmentStructureController";

export type TranscriptRowMenuSource = Pick<SegmentStructureController, "mergeWithPrevAt" | "mergeWithNextAt" | "mergeSegmentRange" | "requestDeleteSegmentAt" | "requestDeleteSelection" | "requestDeleteSelectedIndices"> &
  Partial<Pick<SegmentStructureController, "splitAtPlayhead">> & {
  busy: boolean;
  getCurrentSegmentsSnapshot: () => SegmentDto[];
  toggleSegmentFrozen: (idx?: number) => unknown;
  markSegmentFirstProof: (idx: number) => unknown;
  markSegmentFinalized: (idx: number) => unknown;
};

type OpenMenu = { x: number; y: number; idx: number; items: SegmentMenuItem[]; lo: number; hi: number; indices: number[]; pointerTimeSec: number };

// The waveform opens the same menu, with the split at the pointer time.
export type SegmentMenuRequest = ContextMenuRequest & { origin?: SegmentMenuOrigin };

// Items whose dialogs are not part of the workspace yet are left out rather than shown leading nowhere.
const NOT_YET_OFFERED = new Set(["editAnnotation", "addCorrectionMemory"]);

export function useTranscriptRowContextMenu(c: TranscriptRowMenuSource) {
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const live = useRef(c);
  live.current = c;

  const open = useCallback(async (req: SegmentMenuRequest) => {
    const s = live.current;
    const list = s.getCurrentSegmentsSnapshot();
    // The clicked segment becomes the selection unless it already belongs to one of two or more, or is the only one.
    const before = getTranscriptProjectionSnapshot().selectedSet;
    if (!before.has(req.segmentIdx)) dispatchTranscriptEditorSelection(req.segmentIdx, { source: "contextMenu" });
    const indices = [...getTranscriptProjectionSnapshot().selectedSet].filter((i) => i < list.length).sort((a, b) => a - b);
    const lo = indices[0] ?? req.segmentIdx;
    const hi = indices[indices.length - 1] ?? req.segmentIdx;
    const count = Math.max(1, indices.length);
    const clipboardHasText = await readClipboardHasText();
    const items = buildSegmentRowContextMenuItems({
      idx: req.segmentIdx,
      list,
      busy: s.busy,
      pointerTimeSec: req.pointerTimeSec,
      origin: req.origin ?? "segmentList",
      canMarkFirstProof: segmentCanMarkFirstProof(list, req.segmentIdx, s.busy),
      canFinalize: segmentCanFinalize(list, req.segmentIdx, s.busy),
      selection: { lo, hi, count, contiguous: hi - lo + 1 === count, anyFrozen: indices.some((i) => list[i]?.frozen), indices },
      selectedText: req.selectionText,
      clipboardHasText,
    }).filter((i) => !NOT_YET_OFFERED.has(i.key));
    if (items.length > 0) setMenu({ x: req.x, y: req.y, idx: req.segmentIdx, items, lo, hi, indices, pointerTimeSec: req.pointerTimeSec });
  }, []);

  const run = useCallback(
    (key: string) => {
      const s = live.current;
      const m = menu;
      if (!m) return;
      const view = getTranscriptEditorView()?.view ?? null;
      switch (key) {
        case "toggleFreeze":
          return void s.toggleSegmentFrozen(m.indices.length > 1 ? undefined : m.idx);
        case "markFirstProof":
          return void s.markSegmentFirstProof(m.idx);
        case "markFinalized":
          return void s.markSegmentFinalized(m.idx);
        case "mergePrev":
          return s.mergeWithPrevAt(m.idx);
        case "mergeNext":
          return s.mergeWithNextAt(m.idx);
        case "splitAtPointer":
          return s.splitAtPlayhead?.(m.pointerTimeSec);
        case "mergeRange":
          return s.mergeSegmentRange(m.lo, m.hi);
        case "delete":
          if (m.indices.length <= 1) return s.requestDeleteSegmentAt(m.idx);
          return m.hi - m.lo + 1 === m.indices.length ? s.requestDeleteSelection(m.lo, m.hi) : s.requestDeleteSelectedIndices(m.indices);
        case "copyText":
          return void (view && copyTranscriptSelection(view));
        case "cutText":
          return void (view && cutTranscriptSelection(view));
        case "pasteText":
          return void (view && pasteTranscriptClipboard(view));
      }
    },
    [menu],
  );

  return { menu, open: (req: SegmentMenuRequest) => void open(req), run, close: () => setMenu(null) };
}
