// The right-click menu of the transcript rows: built from the selection, the frozen state, the
// selected text and the clipboard when it opens, and carried out on the open file.
import { useCallback, useRef, useState } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import type { EditorTranscriptAppearance } from "./useEditorTranscriptAppearance";
import {
  buildSegmentRowContextMenuItems,
  parseFontFamilyFromContextMenuKey,
  parseFontSizeFromContextMenuKey,
  type SegmentMenuItem,
  type SegmentMenuOrigin,
  type SegmentTranscriptAppearanceMenu,
} from "../services/editor/segmentContextMenuModel";
import { segmentCanFinalize, segmentCanMarkFirstProof } from "../services/editor/segmentStages";
import type { ContextMenuRequest } from "../services/editor/transcript/transcriptPointer";
import { copyTranscriptSelection, cutTranscriptSelection, pasteTranscriptClipboard, readClipboardHasText } from "../services/editor/transcript/transcriptGuards";
import { dispatchTranscriptEditorSelection, getTranscriptEditorView, getTranscriptProjectionSnapshot } from "../services/editor/transcriptEditorRegistry";
import type { SegmentStructureController } from "../controllers/useSegmentStructureController";
import { openManualCorrectionMemoryDialog } from "../services/glossary/manualCorrectionDialogStore";
import { readTranscriptFontPx, writeTranscriptFontPx } from "../services/waveform/waveformPrefs";

export type TranscriptRowMenuSource = Pick<SegmentStructureController, "mergeWithPrevAt" | "mergeWithNextAt" | "mergeSegmentRange" | "requestDeleteSegmentAt" | "requestDeleteSelection" | "requestDeleteSelectedIndices"> &
  Partial<Pick<SegmentStructureController, "splitAtPlayhead">> & {
  busy: boolean;
  getCurrentSegmentsSnapshot: () => SegmentDto[];
  toggleSegmentFrozen: (idx?: number) => unknown;
  markSegmentFirstProof: (idx: number) => unknown;
  markSegmentFinalized: (idx: number) => unknown;
  openSegmentAnnotationDialog: (idx: number) => void;
};

// The waveform opens the same menu, with the split at the pointer time.
export type SegmentMenuRequest = ContextMenuRequest & { origin?: SegmentMenuOrigin };

// The appearance entries of the menu; none while appearance changes are not allowed.
function appearanceMenuInput(a: EditorTranscriptAppearance | null): SegmentTranscriptAppearanceMenu | null {
  if (!a || a.transcriptFontControlDisabled) return null;
  return {
    fonts: a.fontOptions.map((family) => ({ family, label: a.fontDisplayLabels[family] ?? family })),
    fontFamily: a.transcriptFontFamily,
    fontPx: readTranscriptFontPx(),
    fontWeight: a.transcriptFontWeight,
    fontItalic: a.transcriptFontItalic,
  };
}

type OpenMenu = { x: number; y: number; idx: number; items: SegmentMenuItem[]; lo: number; hi: number; indices: number[]; pointerTimeSec: number; opening: number; selectionText: string };

export function useTranscriptRowContextMenu(c: TranscriptRowMenuSource, appearance: EditorTranscriptAppearance | null = null) {
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const live = useRef(c);
  live.current = c;
  const liveAppearance = useRef(appearance);
  liveAppearance.current = appearance;
  const openings = useRef(0);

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
    const opening = ++openings.current;
    const build = (clipboardHasText: boolean) => buildSegmentRowContextMenuItems({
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
      appearance: appearanceMenuInput(liveAppearance.current),
    });
    // The menu opens at once without paste; the clipboard's answer for this opening adds it.
    const items = build(false);
    if (items.length === 0) return;
    setMenu({ x: req.x, y: req.y, idx: req.segmentIdx, items, lo, hi, indices, pointerTimeSec: req.pointerTimeSec, opening, selectionText: req.selectionText });
    if (!(await readClipboardHasText()) || openings.current !== opening) return;
    const withPaste = build(true);
    setMenu((m) => (m && m.opening === opening ? { ...m, items: withPaste } : m));
  }, []);

  const run = useCallback(
    (key: string) => {
      const s = live.current;
      const m = menu;
      if (!m) return;
      const view = getTranscriptEditorView()?.view ?? null;
      const a = liveAppearance.current;
      const family = parseFontFamilyFromContextMenuKey(key);
      if (family !== null) return a?.setTranscriptFontFamily(family);
      const px = parseFontSizeFromContextMenuKey(key);
      if (px !== null) return writeTranscriptFontPx(px);
      switch (key) {
        case "editAnnotation":
          return s.openSegmentAnnotationDialog(m.idx);
        case "toggleBold":
          return a?.setTranscriptFontWeight(a.transcriptFontWeight >= 700 ? 500 : 700);
        case "toggleItalic":
          return a?.setTranscriptFontItalic(!a.transcriptFontItalic);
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
          if (s.busy) return;
          return void (view && copyTranscriptSelection(view));
        case "cutText":
          if (s.busy) return;
          return void (view && cutTranscriptSelection(view));
        case "pasteText":
          if (s.busy) return;
          return void (view && pasteTranscriptClipboard(view));
        case "addCorrectionMemory":
          return openManualCorrectionMemoryDialog(m.selectionText);
      }
    },
    [menu],
  );

  const close = useCallback(() => {
    openings.current += 1;
    setMenu(null);
  }, []);

  return { menu, open: (req: SegmentMenuRequest) => void open(req), run, close };
}
