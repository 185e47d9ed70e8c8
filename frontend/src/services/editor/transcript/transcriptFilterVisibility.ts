// Lines hidden by the segment list filter: they stay in the document with their indices but are
// collapsed to no height; plus the queries that skip them and the reveals that scroll a line into view.
import { StateEffect, StateField, type EditorState, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { isDefaultSegmentListFilter, segmentMatchesListFilterInput, type SegmentListFilterState } from "../segmentListFilter";
import { readSegmentMeta, setSegmentMetaEffect, type SegmentMeta } from "./transcriptDocModel";

export type HiddenRun = { fromIdx: number; toIdxInclusive: number };
type FilterVisibility = {
  criteria: SegmentListFilterState | null;
  visible: ReadonlySet<number> | null;
  hiddenRuns: readonly HiddenRun[];
  generation: number;
  decorations: DecorationSet;
};

export const setTranscriptFilterVisibleEffect = StateEffect.define<ReadonlySet<number> | null>();
export const setTranscriptFilterCriteriaEffect = StateEffect.define<SegmentListFilterState | null>();

export function computeFilterHiddenRuns(lineCount: number, visible: ReadonlySet<number> | null): HiddenRun[] {
  if (!visible || lineCount <= 0) return [];
  const runs: HiddenRun[] = [];
  let from = -1;
  for (let i = 0; i < lineCount; i += 1) {
    if (!visible.has(i)) {
      if (from < 0) from = i;
    } else if (from >= 0) {
      runs.push({ fromIdx: from, toIdxInclusive: i - 1 });
      from = -1;
    }
  }
  if (from >= 0) runs.push({ fromIdx: from, toIdxInclusive: lineCount - 1 });
  return runs;
}

const metaMatchInput = (m: SegmentMeta | undefined) => ({ stage: m?.stage ?? null, frozen: m?.frozen ?? false, hasAnnotation: m?.hasAnnotation ?? false });

// None when every line matches (or no criteria), else the matching indices.
export function visibleSetFromMatches(count: number, matches: (i: number) => boolean): ReadonlySet<number> | null {
  const set = new Set<number>();
  for (let i = 0; i < count; i += 1) if (matches(i)) set.add(i);
  return count > 0 && set.size === count ? null : set;
}

export function computeVisibleSetFromFilterCriteria(state: EditorState, criteria: SegmentListFilterState | null): ReadonlySet<number> | null {
  if (!criteria || isDefaultSegmentListFilter(criteria)) return null;
  const meta = readSegmentMeta(state);
  return visibleSetFromMatches(state.doc.lines, (i) => segmentMatchesListFilterInput(metaMatchInput(meta[i]), criteria));
}

class CollapsedRunWidget extends WidgetType {
  eq() {
    return true;
  }
  get estimatedHeight() {
    return 0;
  }
  toDOM() {
    const el = document.createElement("div");
    el.className = "cm-transcript-collapsed";
    el.hidden = true;
    return el;
  }
  ignoreEvent() {
    return true;
  }
}
const collapsedRun = Decoration.replace({ widget: new CollapsedRunWidget(), block: true });
const zeroHeightLine = Decoration.line({ class: "cm-transcript-zero-line" });

function buildCollapseMarks(state: EditorState, runs: readonly HiddenRun[]): DecorationSet {
  const doc = state.doc;
  const marks: Range<Decoration>[] = [];
  for (const run of runs) {
    if (run.fromIdx >= doc.lines) continue;
    const first = doc.line(run.fromIdx + 1);
    const lastIdx = Math.min(run.toIdxInclusive, doc.lines - 1);
    const to = lastIdx + 1 < doc.lines ? doc.line(lastIdx + 2).from : doc.line(lastIdx + 1).to;
    if (to > first.from) marks.push(collapsedRun.range(first.from, to));
    else marks.push(zeroHeightLine.range(first.from));
  }
  return Decoration.set(marks, true);
}

const sameMembers = (a: ReadonlySet<number> | null, b: ReadonlySet<number> | null) =>
  a === b || (a !== null && b !== null && a.size === b.size && [...a].every((i) => b.has(i)));
const sameRuns = (a: readonly HiddenRun[], b: readonly HiddenRun[]) =>
  a.length === b.length && a.every((r, i) => r.fromIdx === b[i].fromIdx && r.toIdxInclusive === b[i].toIdxInclusive);

function nextVisibility(value: FilterVisibility, tr: Transaction): FilterVisibility {
  let { criteria, visible } = value;
  let forced = false;
  let visibleGiven = false;
  for (const e of tr.effects) {
    if (e.is(setTranscriptFilterCriteriaEffect)) {
      criteria = e.value;
      forced = true;
    } else if (e.is(setTranscriptFilterVisibleEffect)) {
      visible = e.value;
      forced = visibleGiven = true;
    }
  }
  const setsMeta = tr.effects.some((e) => e.is(setSegmentMetaEffect));
  if (setsMeta && !visibleGiven && criteria && !isDefaultSegmentListFilter(criteria)) {
    visible = computeVisibleSetFromFilterCriteria(tr.state, criteria);
    forced = true;
  }
  if (forced) {
    const hiddenRuns = computeFilterHiddenRuns(tr.state.doc.lines, visible);
    if (sameMembers(visible, value.visible) && criteria === value.criteria && sameRuns(hiddenRuns, value.hiddenRuns) && !tr.docChanged) return value;
    return { criteria, visible, hiddenRuns, generation: value.generation + 1, decorations: buildCollapseMarks(tr.state, hiddenRuns) };
  }
  if (!tr.docChanged) return value;
  // Typing with nothing hidden keeps the same value, so nothing downstream sees a filter change.
  if (tr.state.doc.lines === tr.startState.doc.lines && value.hiddenRuns.length === 0) return value;
  if (tr.state.doc.lines === tr.startState.doc.lines) {
    return { ...value, decorations: buildCollapseMarks(tr.state, value.hiddenRuns) };
  }
  const hiddenRuns = computeFilterHiddenRuns(tr.state.doc.lines, visible);
  return { ...value, hiddenRuns, decorations: buildCollapseMarks(tr.state, hiddenRuns) };
}

export const transcriptFilterVisibilityField = StateField.define<FilterVisibility>({
  create: () => ({ criteria: null, visible: null, hiddenRuns: [], generation: 0, decorations: Decoration.none }),
  update: nextVisibility,
  provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
});

const readVisibility = (state: EditorState) => state.field(transcriptFilterVisibilityField, false);
export const getTranscriptFilterVisibleSet = (state: EditorState) => readVisibility(state)?.visible ?? null;
export const getTranscriptFilterCriteria = (state: EditorState) => readVisibility(state)?.criteria ?? null;
export const getTranscriptFilterHiddenRuns = (state: EditorState) => readVisibility(state)?.hiddenRuns ?? [];
export const getTranscriptFilterGeneration = (state: EditorState) => readVisibility(state)?.generation ?? 0;
// Whether the field already holds these criteria and visible lines (setting them again changes nothing).
export function transcriptFilterHolds(state: EditorState, criteria: SegmentListFilterState | null, visible: ReadonlySet<number> | null): boolean {
  const value = readVisibility(state);
  return value !== undefined && value.criteria === criteria && sameMembers(visible, value.visible);
}
export const transcriptFilterVisibilityChanged = (update: ViewUpdate) =>
  readVisibility(update.startState) !== readVisibility(update.state);

export function isTranscriptSegmentVisible(state: EditorState, idx: number): boolean {
  const visible = getTranscriptFilterVisibleSet(state);
  return visible === null || visible.has(idx);
}

export function resolveNextVisibleSegmentIdx(state: EditorState, fromIdx: number, delta: -1 | 1): number | null {
  const lines = state.doc.length === 0 && readSegmentMeta(state).length === 0 ? 0 : state.doc.lines;
  for (let i = fromIdx + delta; i >= 0 && i < lines; i += delta) if (isTranscriptSegmentVisible(state, i)) return i;
  return null;
}

export type RevealY = "nearest" | "start" | "end" | "center";

function lineBlockOf(view: EditorView, idx: number) {
  if (idx < 0 || idx >= view.state.doc.lines) return null;
  return view.lineBlockAt(view.state.doc.line(idx + 1).from);
}

// Moves only the editor's own scroller, never ancestor elements.
export function revealSegmentInScrollDOM(view: EditorView, idx: number, opts: { y?: RevealY } = {}): boolean {
  const block = lineBlockOf(view, idx);
  if (!block) return false;
  const scroller = view.scrollDOM;
  const top = block.top + view.documentTop - scroller.getBoundingClientRect().top + scroller.scrollTop;
  const bottom = top + block.height;
  const T = scroller.scrollTop;
  const H = scroller.clientHeight;
  let next = T;
  switch (opts.y ?? "nearest") {
    case "center":
      next = top - Math.max(0, (H - block.height) / 2);
      break;
    case "start":
      next = top;
      break;
    case "end":
      next = bottom - H;
      break;
    default:
      if (block.height > H) next = top < T ? top : T;
      else if (top < T) next = top;
      else if (bottom > T + H) next = bottom - H;
  }
  scroller.scrollTop = Math.round(Math.min(Math.max(next, 0), Math.max(0, scroller.scrollHeight - H)));
  return true;
}

export const revealSegmentInView = revealSegmentInScrollDOM;

export function readSegmentViewportAnchorOffsetPx(view: EditorView, idx: number): number | null {
  const block = lineBlockOf(view, idx);
  if (!block) return null;
  return block.top + view.documentTop - view.scrollDOM.getBoundingClientRect().top;
}

const revealChains = new WeakMap<EditorView, { generation: number; cleanup: () => void }>();

export function cancelScheduledReveal(view: EditorView): void {
  const chain = revealChains.get(view);
  if (chain) {
    chain.generation += 1;
    chain.cleanup();
  }
}

// The line is put mid-viewport (or its start at the top when taller), one frame after the toolkit's
// measure cycle, unless the user scrolls first or the target stops being the primary or visible.
export function revealSegmentAfterStructureChange(
  view: EditorView,
  idx: number,
  opts: { priorAnchorOffsetPx?: number | null; isPrimary?: (state: EditorState) => boolean } = {},
): void {
  cancelScheduledReveal(view);
  const previous = revealChains.get(view);
  const generation = (previous?.generation ?? 0) + 1;
  let interrupted = false;
  const interrupt = (event: Event) => {
    if (event.isTrusted) interrupted = true;
  };
  const scroller = view.scrollDOM;
  scroller.addEventListener("wheel", interrupt, { passive: true });
  scroller.addEventListener("pointerdown", interrupt, { passive: true });
  const cleanup = () => {
    scroller.removeEventListener("wheel", interrupt);
    scroller.removeEventListener("pointerdown", interrupt);
  };
  const chain = { generation, cleanup };
  revealChains.set(view, chain);
  const alive = () =>
    chain.generation === generation &&
    !interrupted &&
    isTranscriptSegmentVisible(view.state, idx) &&
    (opts.isPrimary ? opts.isPrimary(view.state) : true);
  const settle = () => {
    if (!alive()) return cleanup();
    const block = lineBlockOf(view, idx);
    const offset = readSegmentViewportAnchorOffsetPx(view, idx);
    const Hv = Math.max(1, view.scrollDOM.clientHeight);
    if (block && offset !== null && (offset < -1 || offset > Hv - 1)) revealSegmentInScrollDOM(view, idx, { y: "center" });
    cleanup();
  };
  const apply = () => {
    if (!alive()) return cleanup();
    revealSegmentInScrollDOM(view, idx, { y: (lineBlockOf(view, idx)?.height ?? 0) > view.scrollDOM.clientHeight ? "start" : "center" });
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(settle);
    else settle();
  };
  if (typeof requestAnimationFrame !== "function") return apply();
  let scheduled = false;
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(apply);
  };
  view.requestMeasure({ key: "transcript-reveal", read: () => null, write: schedule });
  requestAnimationFrame(() => {
    if (chain.generation === generation) schedule();
  });
}
