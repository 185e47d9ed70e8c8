// Undo and redo over whole copies of the open file's segment list, with text edits in one segment
// coalesced while they follow each other closely. Memory only; restoring a list is the caller's job.
import type { SegmentDto } from "../../ipc/projectTypes";
import { createModuleStore, type ModuleStore } from "../shared/createModuleStore";

export const UNDO_LIMIT = 40;
export const TEXT_EDIT_COALESCE_MS = 1200;

type TextEditMarker = { segmentIdx: number; atMs: number };
export type SegmentUndoState = {
  undoStack: readonly SegmentDto[][];
  redoStack: readonly SegmentDto[][];
  marker: TextEditMarker | null;
};

export type SegmentUndoHistory = {
  store: ModuleStore<SegmentUndoState>;
  // The texts, by uid, of the list the last undo or redo put back: while a segment still holds that
  // text its stage is the one restored, not one a save derives from the text.
  restoredTexts: () => ReadonlyMap<string, string>;
  pushUndo: (live: readonly SegmentDto[]) => void;
  pushUndoForTextEdit: (segmentIdx: number, live: readonly SegmentDto[]) => void;
  // The list to restore, or null when there is nothing to take back.
  undo: (live: readonly SegmentDto[]) => SegmentDto[] | null;
  redo: (live: readonly SegmentDto[]) => SegmentDto[] | null;
  reset: () => void;
};

const copyList = (list: readonly SegmentDto[]) => list.map((s) => ({ ...s }));

export function createSegmentUndoHistory(now: () => number = Date.now): SegmentUndoHistory {
  const store = createModuleStore<SegmentUndoState>(() => ({ undoStack: [], redoStack: [], marker: null }));
  let restoredTexts: ReadonlyMap<string, string> = new Map();
  const record = (live: readonly SegmentDto[]) =>
    store.setState((s) => ({ undoStack: [...s.undoStack, copyList(live)].slice(-UNDO_LIMIT), redoStack: [] }));
  const restore = (list: readonly SegmentDto[]) => {
    restoredTexts = new Map(list.flatMap((s) => (s.uid ? [[s.uid.trim(), s.text ?? ""] as const] : [])));
    return copyList(list);
  };
  return {
    store,
    restoredTexts: () => restoredTexts,
    // Any other action is a step of its own: typing right after it starts a new one.
    pushUndo: (live) => {
      record(live);
      store.setState({ marker: null });
    },
    pushUndoForTextEdit: (segmentIdx, live) => {
      const at = now();
      const marker = store.getState().marker;
      if (!marker || marker.segmentIdx !== segmentIdx || at - marker.atMs > TEXT_EDIT_COALESCE_MS) record(live);
      store.setState({ marker: { segmentIdx, atMs: at } });
    },
    undo: (live) => {
      const { undoStack, redoStack } = store.getState();
      if (undoStack.length === 0) return null;
      const restored = undoStack[undoStack.length - 1];
      store.setState({ undoStack: undoStack.slice(0, -1), redoStack: [...redoStack, copyList(live)], marker: null });
      return restore(restored);
    },
    redo: (live) => {
      const { undoStack, redoStack } = store.getState();
      if (redoStack.length === 0) return null;
      const restored = redoStack[redoStack.length - 1];
      store.setState({ undoStack: [...undoStack, copyList(live)], redoStack: redoStack.slice(0, -1), marker: null });
      return restore(restored);
    },
    reset: () => {
      restoredTexts = new Map();
      store.setState({ undoStack: [], redoStack: [], marker: null });
    },
  };
}
