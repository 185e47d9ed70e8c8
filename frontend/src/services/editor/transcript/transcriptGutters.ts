// The row chrome around each line: the meta gutter (number and start time), the stage gutter (stage
// mark and note button), the play control in the seam, the hover wash and the appearance theme.
import { StateEffect, type EditorState, type Range } from "@codemirror/state";
import { Decoration, EditorView, gutter, GutterMarker, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { transcriptEditorRowMetrics } from "../transcriptRowMetrics";
import { normalizeSegmentTextStage, resolveSegmentStageLabels } from "../segmentStages";
import { readSegmentMeta, setSegmentMetaEffect } from "./transcriptDocModel";
import { isTranscriptSegmentVisible, transcriptFilterVisibilityField } from "./transcriptFilterVisibility";
import { readTranscriptScopedPlaying } from "./transcriptRowFields";
import { selectSegmentCommand } from "./transcriptSelection";
import { transcriptContextMenuRequest, type ContextMenuRequest } from "./transcriptPointer";
import {
  primarySegmentIdx,
  readMultiSelection,
  transcriptHoverSegmentField,
  transcriptMultiSelectionField,
  transcriptPlaybackFocusField,
} from "./transcriptSelectionField";

export const TRANSCRIPT_META_GUTTER_WIDTH_PX = 96;
export const computeTranscriptMetaGutterWidthPx = (width: number) => Math.max(80, Math.round(width));

// Whole seconds as HH:MM:SS; negative values as 0; hours keep every digit.
export function formatTranscriptTimestamp(sec: number): string {
  const total = Number.isFinite(sec) && sec > 0 ? Math.floor(sec) : 0;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(total / 3600))}:${two(Math.floor(total / 60) % 60)}:${two(total % 60)}`;
}

type RowKind = "primary" | "in" | "playback" | null;

export function rowSelectionKind(state: EditorState, idx: number): RowKind {
  if (idx === primarySegmentIdx(state)) return "primary";
  if (readMultiSelection(state).selectedSet.has(idx)) return "in";
  return state.field(transcriptPlaybackFocusField, false) === idx ? "playback" : null;
}

class MetaMarker extends GutterMarker {
  constructor(readonly idx: number, readonly time: string, readonly kind: RowKind, readonly frozen: boolean) {
    super();
  }
  eq(o: MetaMarker) {
    return o.idx === this.idx && o.time === this.time && o.kind === this.kind && o.frozen === this.frozen;
  }
  toDOM() {
    const el = document.createElement("div");
    el.className = `cm-transcript-meta${this.kind ? ` cm-transcript-meta--${this.kind}` : ""}${this.frozen ? " cm-transcript-meta--frozen" : ""}`;
    el.dataset.segmentIdx = String(this.idx);
    const label = `${this.idx + 1}.`;
    el.title = `${label} ${this.time}`;
    const n = el.appendChild(document.createElement("span"));
    n.className = "cm-transcript-meta-index";
    n.textContent = label;
    const t = el.appendChild(document.createElement("span"));
    t.className = "cm-transcript-meta-time";
    t.textContent = this.time;
    return el;
  }
}

export const STAGE_ICON_PATHS: Record<string, string> = {
  auto_transcribe: "M7 3h7l5 5v13H7zM14 3v5h5",
  ai_revised: "M3 21l12-12M14 4l1 2 2 1-2 1-1 2-1-2-2-1 2-1zM19 11l.5 1 1 .5-1 .5-.5 1-.5-1-1-.5 1-.5z",
  manual_transcribe: "M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4",
  first_proof: "M2 12s3.5-6 10-6 10 6 10 6-3.5 6-10 6S2 12 2 12zM9 12l2 2 4-4",
  finalized: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM8 12l3 3 5-6",
};
const NOTE_ICON_PATH = "M4 5h16v11H9l-5 4z";
const PLAY_ICON_PATH = "M8 5v14l11-7z";
const PAUSE_ICON_PATH = "M8 5v14M16 5v14";

function svgIcon(path: string): SVGSVGElement {
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("width", "12");
  svg.setAttribute("height", "12");
  svg.setAttribute("aria-hidden", "true");
  const p = svg.appendChild(document.createElementNS(ns, "path"));
  p.setAttribute("d", path);
  p.setAttribute("fill", "none");
  p.setAttribute("stroke", "currentColor");
  p.setAttribute("stroke-width", "2");
  return svg;
}

class StageMarker extends GutterMarker {
  constructor(
    readonly idx: number,
    readonly stage: string,
    readonly label: string,
    readonly tooltip: string,
    readonly kind: RowKind,
    readonly hovered: boolean,
    readonly note: boolean,
    readonly noteEnabled = true,
  ) {
    super();
  }
  eq(o: StageMarker) {
    return (
      o.idx === this.idx && o.stage === this.stage && o.label === this.label && o.tooltip === this.tooltip && o.kind === this.kind && o.hovered === this.hovered && o.note === this.note && o.noteEnabled === this.noteEnabled
    );
  }
  toDOM() {
    const cell = document.createElement("div");
    cell.className = `cm-transcript-stage${this.kind ? ` cm-transcript-stage--${this.kind}` : ""}${this.hovered ? " cm-transcript-stage--hover" : ""}`;
    cell.dataset.segmentIdx = String(this.idx);
    const mark = cell.appendChild(document.createElement("span"));
    mark.className = `cm-transcript-stage-mark seg-row-stage-chip--${this.stage}`;
    mark.title = this.tooltip;
    mark.setAttribute("aria-label", this.tooltip);
    mark.appendChild(svgIcon(STAGE_ICON_PATHS[this.stage] ?? STAGE_ICON_PATHS.auto_transcribe));
    const text = mark.appendChild(document.createElement("span"));
    text.className = "cm-transcript-stage-label";
    text.textContent = this.label;
    if (this.note) {
      const button = cell.appendChild(document.createElement("button"));
      button.type = "button";
      button.className = "cm-transcript-note";
      button.tabIndex = -1;
      button.title = this.noteEnabled ? "查看并编辑备注" : "查看并编辑备注（备注窗口尚未提供）";
      if (!this.noteEnabled) button.setAttribute("aria-disabled", "true");
      button.setAttribute("aria-label", "查看并编辑备注");
      button.dataset.segmentIdx = String(this.idx);
      button.appendChild(svgIcon(NOTE_ICON_PATH));
    } else {
      cell.appendChild(document.createElement("span")).className = "cm-transcript-note-slot";
    }
    return cell;
  }
}

function metaMarkerFor(state: EditorState, idx: number): MetaMarker | null {
  if (!isTranscriptSegmentVisible(state, idx)) return null;
  const m = readSegmentMeta(state)[idx];
  return new MetaMarker(idx, formatTranscriptTimestamp(m?.startSec ?? 0), rowSelectionKind(state, idx), m?.frozen === true);
}

function stageMarkerFor(state: EditorState, idx: number, noteEnabled: boolean): StageMarker | null {
  const m = readSegmentMeta(state)[idx];
  if (!m || m.stage === null || !isTranscriptSegmentVisible(state, idx)) return null;
  const labels = resolveSegmentStageLabels(m.stage, m.finalizeVia);
  const hovered = state.field(transcriptHoverSegmentField, false) === idx;
  return new StageMarker(idx, normalizeSegmentTextStage(m.stage), labels.category, labels.tooltip, rowSelectionKind(state, idx), hovered, m.hasAnnotation, noteEnabled);
}

function rowChromeChanged(u: ViewUpdate, withHover: boolean): boolean {
  const s0 = u.startState;
  const s1 = u.state;
  return (
    u.docChanged ||
    primarySegmentIdx(s0) !== primarySegmentIdx(s1) ||
    s0.field(transcriptMultiSelectionField, false) !== s1.field(transcriptMultiSelectionField, false) ||
    s0.field(transcriptFilterVisibilityField, false) !== s1.field(transcriptFilterVisibilityField, false) ||
    s0.field(transcriptPlaybackFocusField, false) !== s1.field(transcriptPlaybackFocusField, false) ||
    u.transactions.some((tr) => tr.effects.some((e) => e.is(setSegmentMetaEffect))) ||
    (withHover && s0.field(transcriptHoverSegmentField, false) !== s1.field(transcriptHoverSegmentField, false))
  );
}

// The segment a gutter press belongs to: the stamped marker index, else the press's line moved to
// the nearest visible line.
export function resolveTranscriptGutterSegmentIdx(state: EditorState, lineFrom: number, event: Event): number {
  const stamped = (event.target as Element | null)?.closest?.("[data-segment-idx]")?.getAttribute("data-segment-idx");
  const n = stamped === null || stamped === undefined ? NaN : Number(stamped);
  if (Number.isInteger(n) && n >= 0 && n < state.doc.lines) return n;
  const idx = state.doc.lineAt(lineFrom).number - 1;
  if (idx < 0 || idx >= state.doc.lines || isTranscriptSegmentVisible(state, idx)) return idx;
  for (let i = idx + 1; i < state.doc.lines; i += 1) if (isTranscriptSegmentVisible(state, i)) return i;
  for (let i = idx - 1; i >= 0; i -= 1) if (isTranscriptSegmentVisible(state, i)) return i;
  return idx;
}

export type GutterHandlers = {
  onSelectSegment: (idx: number, o: { shiftKey: boolean; toggle: boolean }) => void;
  onOpenSegmentAnnotationDialog?: (idx: number) => void;
  onOpenContextMenu?: (req: ContextMenuRequest) => void;
  isBusy?: () => boolean;
};

// A right click on a gutter opens the segment's menu; the press before it has already adjusted the selection.
function gutterContextMenu(view: EditorView, lineFrom: number, event: Event, handlers: GutterHandlers): boolean {
  event.preventDefault();
  if (handlers.isBusy?.() || !handlers.onOpenContextMenu) return true;
  const idx = resolveTranscriptGutterSegmentIdx(view.state, lineFrom, event);
  if (idx < 0 || idx >= view.state.doc.lines) return true;
  handlers.onOpenContextMenu(transcriptContextMenuRequest(view.state, idx, event as MouseEvent));
  return true;
}

function gutterPress(view: EditorView, lineFrom: number, event: Event, handlers: GutterHandlers, stage: boolean): boolean {
  const e = event as MouseEvent;
  const idx = resolveTranscriptGutterSegmentIdx(view.state, lineFrom, e);
  if (idx < 0 || idx >= view.state.doc.lines) return false;
  if (stage && e.button === 0 && (e.target as Element).closest?.(".cm-transcript-note")) {
    e.preventDefault();
    e.stopPropagation();
    if (!handlers.isBusy?.()) handlers.onOpenSegmentAnnotationDialog?.(idx);
    return true;
  }
  e.preventDefault();
  if (e.button !== 0) {
    const sel = readMultiSelection(view.state);
    const keep = (sel.selectedSet.size >= 2 && sel.selectedSet.has(idx)) || (sel.selectedSet.size === 1 && sel.selectedSet.has(idx));
    if (!keep) selectSegmentCommand(view, idx, { scrollIntoView: false });
    return true;
  }
  const toggle = e.metaKey || e.ctrlKey;
  selectSegmentCommand(view, idx, { toggle, shiftKey: e.shiftKey, scrollIntoView: false });
  handlers.onSelectSegment(idx, { toggle, shiftKey: e.shiftKey });
  return true;
}

export const createTranscriptMetaGutter = (handlers: GutterHandlers) =>
  gutter({
    class: "cm-transcript-meta-gutter",
    lineMarker: (view, line) => metaMarkerFor(view.state, view.state.doc.lineAt(line.from).number - 1),
    lineMarkerChange: (u) => rowChromeChanged(u, false),
    initialSpacer: () => new MetaMarker(0, "00:00:00", null, false),
    renderEmptyElements: true,
    domEventHandlers: {
      mousedown: (view, line, event) => gutterPress(view, line.from, event, handlers, false),
      contextmenu: (view, line, event) => gutterContextMenu(view, line.from, event, handlers),
    },
  });

export const createTranscriptStageGutter = (handlers: GutterHandlers) =>
  gutter({
    class: "cm-transcript-stage-gutter",
    side: "after",
    lineMarker: (view, line) => stageMarkerFor(view.state, view.state.doc.lineAt(line.from).number - 1, Boolean(handlers.onOpenSegmentAnnotationDialog)),
    lineMarkerChange: (u) => rowChromeChanged(u, true),
    initialSpacer: () => new StageMarker(0, "auto_transcribe", "原稿", "", null, false, false),
    domEventHandlers: {
      mousedown: (view, line, event) => gutterPress(view, line.from, event, handlers, true),
      contextmenu: (view, line, event) => gutterContextMenu(view, line.from, event, handlers),
    },
  });

class PlayButtonWidget extends WidgetType {
  constructor(readonly idx: number, readonly active: boolean, readonly enabled: boolean) {
    super();
  }
  eq(o: PlayButtonWidget) {
    return o.idx === this.idx && o.active === this.active && o.enabled === this.enabled;
  }
  toDOM() {
    const b = document.createElement("button");
    b.type = "button";
    b.className = `cm-transcript-play${this.active ? " cm-transcript-play--active" : ""}`;
    b.dataset.segmentIdx = String(this.idx);
    b.tabIndex = -1;
    const label = !this.enabled ? "播本语段（音频尚未就绪）" : this.active ? "暂停语段播放" : "播本语段（至段尾）";
    b.title = label;
    b.setAttribute("aria-label", label);
    b.disabled = !this.enabled;
    b.appendChild(svgIcon(this.active ? PAUSE_ICON_PATH : PLAY_ICON_PATH));
    return b;
  }
  ignoreEvent() {
    return false;
  }
}

// Without an enabled toggle the controls are shown disabled with the reason in their title.
export type TransportHandlers = { onToggleSegmentPlay?: (idx: number) => void; isPlayEnabled?: () => boolean };

// Redraws the play controls after playback became ready or went away.
export const refreshTranscriptPlayControlsEffect = StateEffect.define<null>();

// Play controls and the hover wash over the lines in view; controls fade in on the hovered row.
export function createTranscriptRowOverlay(handlers: TransportHandlers) {
  const hoverWash = Decoration.line({ class: "cm-transcript-row-hover" });
  const hostLine = Decoration.line({ class: "cm-transcript-play-host" });
  const forcedHostLine = Decoration.line({ class: "cm-transcript-play-host cm-transcript-play-host--hover" });
  const build = (view: EditorView): DecorationSet => {
    const state = view.state;
    const hover = state.field(transcriptHoverSegmentField, false);
    const primary = primarySegmentIdx(state);
    const marks: Range<Decoration>[] = [];
    const seen = new Set<number>();
    for (const { from, to } of view.visibleRanges) {
      for (let pos = from; pos <= to; ) {
        const line = state.doc.lineAt(pos);
        const idx = line.number - 1;
        if (!seen.has(idx) && isTranscriptSegmentVisible(state, idx)) {
          seen.add(idx);
          marks.push((idx === hover ? forcedHostLine : hostLine).range(line.from));
          if (idx === hover && rowSelectionKind(state, idx) === null) marks.push(hoverWash.range(line.from));
          const active = idx === primary && readTranscriptScopedPlaying(state);
          marks.push(Decoration.widget({ widget: new PlayButtonWidget(idx, active, handlers.isPlayEnabled?.() ?? Boolean(handlers.onToggleSegmentPlay)), side: -1 }).range(line.from));
        }
        pos = line.to + 1;
      }
    }
    return Decoration.set(marks, true);
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        const refreshed = u.transactions.some((tr) => tr.effects.some((e) => e.is(refreshTranscriptPlayControlsEffect)));
        if (u.viewportChanged || refreshed || rowChromeChanged(u, true) || readTranscriptScopedPlaying(u.startState) !== readTranscriptScopedPlaying(u.state)) this.decorations = build(u.view);
      }
    },
    {
      decorations: (p) => p.decorations,
      eventHandlers: {
        mousedown(e: MouseEvent) {
          const b = (e.target as Element).closest?.(".cm-transcript-play") as HTMLButtonElement | null;
          if (!b || e.button !== 0) return false;
          e.preventDefault();
          e.stopPropagation();
          if (!b.disabled) handlers.onToggleSegmentPlay?.(Number(b.dataset.segmentIdx));
          return true;
        },
      },
    },
  );
}

export type TranscriptAppearance = { fontPx: number; fontFamily: string; fontWeight: 500 | 700; fontItalic: boolean; metaGutterWidthPx: number };

export function buildTranscriptAppearanceTheme(a: TranscriptAppearance) {
  const { linePadPx, minLinePx, lineHeight } = transcriptEditorRowMetrics(a.fontPx);
  return EditorView.theme({
    "&": {
      height: "100%",
      fontSize: `${a.fontPx}px`,
      fontFamily: a.fontFamily,
      fontWeight: String(a.fontWeight),
      fontStyle: a.fontItalic ? "italic" : "normal",
      letterSpacing: "0.005em",
      "--transcript-meta-w": `${a.metaGutterWidthPx}px`,
      "--transcript-row-pad": `${linePadPx}px`,
      "--transcript-min-row": `${minLinePx}px`,
    },
    // The editor's base theme sets a monospace family on the scroller; the text takes the chosen one.
    ".cm-content": { fontFamily: a.fontFamily },
    ".cm-line": { padding: `${linePadPx}px 0.4rem ${linePadPx}px calc(1.75rem + 0.8rem)`, minHeight: `${minLinePx}px`, lineHeight: String(lineHeight) },
    ".cm-transcript-meta-gutter": { width: `${a.metaGutterWidthPx}px` },
    ".cm-transcript-meta, .cm-transcript-stage": { paddingTop: `${linePadPx}px`, paddingBottom: `${linePadPx}px` },
  });
}
