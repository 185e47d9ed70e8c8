// Keys and pointer rules of the text area: arrows move the primary, Enter never breaks a line, a click
// selects or places the caret, right clicks select quietly, hover follows the pointer, and a text drag
// stays inside its line.
import { EditorSelection, EditorState, StateEffect, StateField } from "@codemirror/state";
import { EditorView, keymap, ViewPlugin } from "@codemirror/view";
import { decodeDocLineToSegmentText, readSegmentMeta } from "./transcriptDocModel";
import { runTranscriptArrowMove, selectSegmentCommand, shouldConsumeTranscriptContentMousedown } from "./transcriptSelection";
import { primarySegmentIdx, readMultiSelection, setTranscriptHoverSegmentEffect, transcriptHoverSegmentField } from "./transcriptSelectionField";

export type SelectReport = (idx: number, o: { shiftKey: boolean; toggle: boolean }) => void;
export type ContextMenuRequest = { x: number; y: number; segmentIdx: number; pointerTimeSec: number; selectionText: string };

export type PointerHandlers = {
  onSelectSegment: SelectReport;
  onPressSelectedRow?: (idx: number) => void;
  onOpenContextMenu?: (req: ContextMenuRequest) => void;
  isBusy: () => boolean;
};

// The menu request for a right click on a segment, from the text or a gutter: the selected text
// counts only when it lies within one line.
export function transcriptContextMenuRequest(state: EditorState, segmentIdx: number, e: Pick<MouseEvent, "clientX" | "clientY">): ContextMenuRequest {
  const main = state.selection.main;
  const oneLine = state.doc.lineAt(main.from).number === state.doc.lineAt(main.to).number;
  const selectionText = oneLine ? decodeDocLineToSegmentText(state.sliceDoc(main.from, main.to)).trim() : "";
  const pointerTimeSec = readSegmentMeta(state)[segmentIdx]?.startSec ?? 0;
  return { x: e.clientX, y: e.clientY, segmentIdx, pointerTimeSec, selectionText };
}

export function resolveTranscriptSegmentIdxAtPointer(view: EditorView, clientX: number, clientY: number, target: EventTarget | null): number | null {
  try {
    const el = target instanceof Text ? target.parentElement : target instanceof Element ? target : null;
    const inContent = el ? view.contentDOM.contains(el) : false;
    const line = inContent ? el?.closest(".cm-line") : null;
    if (line) return view.state.doc.lineAt(view.posAtDOM(line, 0)).number - 1;
    const hit = document.elementFromPoint?.(clientX, clientY)?.closest(".cm-line");
    if (hit && view.contentDOM.contains(hit)) return view.state.doc.lineAt(view.posAtDOM(hit, 0)).number - 1;
    const offset = clientY - view.documentTop;
    if (offset < 0) return null;
    const block = view.lineBlockAtHeight(offset);
    return view.state.doc.lineAt(block.from).number - 1;
  } catch {
    return null;
  }
}

export function createTranscriptEditorKeymap(onSelect: SelectReport) {
  const arrow = (delta: -1 | 1, shiftKey: boolean) => (view: EditorView) => runTranscriptArrowMove(view, delta, { shiftKey, onPrimaryMoved: onSelect });
  return keymap.of([
    { key: "Enter", run: () => true, shift: () => true },
    { key: "Mod-Enter", run: () => true },
    { key: "ArrowUp", run: arrow(-1, false), shift: arrow(-1, true) },
    { key: "ArrowDown", run: arrow(1, false), shift: arrow(1, true) },
  ]);
}

const setDragLockEffect = StateEffect.define<number | null>();
const dragLockField = StateField.define<number | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setDragLockEffect)) value = e.value;
    return value !== null && value > tr.state.doc.lines ? null : value;
  },
});

// While a line is locked, selections are clamped back into it.
const dragClampFilter = EditorState.transactionFilter.of((tr) => {
  if (!tr.selection) return tr;
  let lock = tr.startState.field(dragLockField, false) ?? null;
  for (const e of tr.effects) if (e.is(setDragLockEffect)) lock = e.value;
  if (lock === null || lock > tr.newDoc.lines) return tr;
  const line = tr.newDoc.line(lock);
  const { anchor, head } = tr.selection.main;
  if (anchor >= line.from && anchor <= line.to && head >= line.from && head <= line.to) return tr;
  const clamp = (p: number) => Math.min(Math.max(p, line.from), line.to);
  return [tr, { selection: EditorSelection.range(clamp(anchor), clamp(head)), filter: false, sequential: true }];
});

// A pointer selection that stays on the caret's line does not scroll: the line may just have been
// positioned by a structure change.
export const transcriptPointerScrollGuard = EditorState.transactionFilter.of((tr) => {
  if (!tr.selection || !tr.scrollIntoView || !tr.isUserEvent("select.pointer") || tr.docChanged) return tr;
  const before = tr.startState.doc.lineAt(tr.startState.selection.main.head).number;
  if (tr.newDoc.lineAt(tr.selection.main.head).number !== before) return tr;
  return { selection: tr.selection, effects: tr.effects, userEvent: "select.pointer", scrollIntoView: false };
});

export function createTranscriptPointerHandlers(handlers: PointerHandlers) {
  let releaseInstalled = false;
  const lineOf = (view: EditorView, e: MouseEvent): number | null => {
    const idx = resolveTranscriptSegmentIdxAtPointer(view, e.clientX, e.clientY, e.target);
    if (idx !== null) return idx;
    const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
    return pos === null ? null : view.state.doc.lineAt(pos).number - 1;
  };
  const clearLock = (view: EditorView) => {
    if (view.state.field(dragLockField, false) !== null) view.dispatch({ effects: setDragLockEffect.of(null) });
  };
  const installRelease = (view: EditorView) => {
    if (releaseInstalled) return;
    releaseInstalled = true;
    const release = () => {
      releaseInstalled = false;
      window.removeEventListener("mouseup", release, true);
      window.removeEventListener("blur", release);
      clearLock(view);
    };
    window.addEventListener("mouseup", release, true);
    window.addEventListener("blur", release);
  };
  const handlersExt = EditorView.domEventHandlers({
    mousedown(e, view) {
      if (handlers.isBusy()) {
        e.preventDefault();
        return true;
      }
      const idx = lineOf(view, e);
      if (idx === null || idx < 0 || idx >= view.state.doc.lines) return false;
      const toggle = e.metaKey || e.ctrlKey;
      if (e.button !== 0) {
        e.preventDefault();
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        const main = view.state.selection.main;
        if (pos !== null && !main.empty && pos >= main.from && pos <= main.to) return true;
        const sel = readMultiSelection(view.state);
        const keep = sel.selectedSet.has(idx) && (sel.selectedSet.size >= 2 || sel.selectedSet.size === 1);
        if (!keep) selectSegmentCommand(view, idx, { scrollIntoView: false });
        return true;
      }
      const primary = primarySegmentIdx(view.state);
      const frozen = readSegmentMeta(view.state)[idx]?.frozen === true;
      if (frozen && !toggle && !e.shiftKey) {
        e.preventDefault();
        selectSegmentCommand(view, idx, { scrollIntoView: false });
        handlers.onSelectSegment(idx, { shiftKey: false, toggle: false });
        return true;
      }
      if (!shouldConsumeTranscriptContentMousedown({ clickedIdx: idx, primaryIdx: primary, shiftKey: e.shiftKey, toggle })) {
        // The row pressed alone is what typing edits next.
        if (readMultiSelection(view.state).selectedSet.size > 1) selectSegmentCommand(view, idx, { scrollIntoView: false, caretPos: view.posAtCoords({ x: e.clientX, y: e.clientY }) ?? undefined });
        view.dispatch({ effects: setDragLockEffect.of(idx + 1) });
        installRelease(view);
        handlers.onPressSelectedRow?.(idx);
        return false;
      }
      e.preventDefault();
      clearLock(view);
      const caretPos = view.posAtCoords({ x: e.clientX, y: e.clientY }) ?? undefined;
      selectSegmentCommand(view, idx, { toggle, shiftKey: e.shiftKey, scrollIntoView: false, caretPos });
      handlers.onSelectSegment(idx, { shiftKey: e.shiftKey, toggle });
      view.focus();
      return true;
    },
    contextmenu(e, view) {
      e.preventDefault();
      if (handlers.isBusy() || !handlers.onOpenContextMenu) return true;
      const lines = view.state.doc.lines;
      const idx = lineOf(view, e) ?? Math.min(Math.max(primarySegmentIdx(view.state), 0), lines - 1);
      handlers.onOpenContextMenu(transcriptContextMenuRequest(view.state, idx, e));
      return true;
    },
  });
  // Hover follows the pointer over the whole root, gutters included.
  const hoverTracker = ViewPlugin.define((view) => {
    const move = (e: PointerEvent) => {
      const idx = resolveTranscriptSegmentIdxAtPointer(view, e.clientX, e.clientY, e.target);
      const current = view.state.field(transcriptHoverSegmentField, false) ?? null;
      const next = idx ?? current;
      if (next !== current) view.dispatch({ effects: setTranscriptHoverSegmentEffect.of(next) });
    };
    const leave = (e: PointerEvent) => {
      const to = e.relatedTarget as Node | null;
      if (to && view.dom.contains(to)) return;
      if (view.state.field(transcriptHoverSegmentField, false) !== null) view.dispatch({ effects: setTranscriptHoverSegmentEffect.of(null) });
    };
    view.dom.addEventListener("pointermove", move);
    view.dom.addEventListener("pointerleave", leave);
    return {
      destroy() {
        view.dom.removeEventListener("pointermove", move);
        view.dom.removeEventListener("pointerleave", leave);
      },
    };
  });
  return [dragLockField, dragClampFilter, transcriptPointerScrollGuard, handlersExt, hoverTracker];
}
