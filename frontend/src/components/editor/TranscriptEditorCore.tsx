// The transcript editor view: one line per segment of the open file, kept in step with the segment
// list (typed text flows to the list after a short pause, list changes made elsewhere flow back),
// registered as the one view every controller reaches.
import { Compartment, EditorSelection, type EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { useEffect, useRef } from "react";
import type { SegmentDto } from "../../ipc/projectTypes";
import { isDefaultSegmentListFilter, type SegmentListFilterState } from "../../services/editor/segmentListFilter";
import { notifyTranscriptDocEdited, registerTranscriptEditorView, transcriptProjectionStore } from "../../services/editor/transcriptEditorRegistry";
import {
  buildTranscriptEditorState,
  decodeDocLineToSegmentText,
  readSegmentMeta,
  segmentDtoToMeta,
  setSegmentMetaEffect,
  touchedLineIndices,
} from "../../services/editor/transcript/transcriptDocModel";
import {
  isTranscriptSegmentVisible,
  revealSegmentAfterStructureChange,
  revealSegmentInScrollDOM,
  setTranscriptFilterCriteriaEffect,
  setTranscriptFilterVisibleEffect,
  transcriptFilterHolds,
  transcriptFilterVisibilityField,
} from "../../services/editor/transcript/transcriptFilterVisibility";
import {
  buildTranscriptAppearanceTheme,
  createTranscriptMetaGutter,
  createTranscriptRowOverlay,
  createTranscriptStageGutter,
  refreshTranscriptPlayControlsEffect,
  TRANSCRIPT_META_GUTTER_WIDTH_PX,
  type TranscriptAppearance,
} from "../../services/editor/transcript/transcriptGutters";
import {
  createTranscriptRowHeightResizeExtensions,
  setTranscriptPanelHighlightEffect,
  setTranscriptScopedPlayingEffect,
  setTranscriptSegmentLoopEffect,
  transcriptPanelHighlightField,
  transcriptScopedPlayingField,
  transcriptSegmentLoopField,
  type TranscriptPanelHighlight,
} from "../../services/editor/transcript/transcriptRowFields";
import { shouldSkipTranscriptExternalStructureSync } from "../../services/editor/transcript/transcriptStructurePersist";
import { appendRestOfDocument, firstScreenOf } from "../../services/editor/transcript/transcriptFirstScreen";
import { afterNextPaint } from "../../utils/afterNextPaint";
import {
  MULTI_LINE_EDIT_REFUSED_MESSAGE,
  transcriptClipboardFilters,
  transcriptCrossRowEditGuard,
  transcriptFrozenLineGuard,
  transcriptFrozenLinesField,
  transcriptLineCountGuard,
  transcriptRefusedEditListener,
} from "../../services/editor/transcript/transcriptGuards";
import { createTranscriptEditorKeymap, createTranscriptPointerHandlers, type ContextMenuRequest } from "../../services/editor/transcript/transcriptPointer";
import { selectSegmentCommand, transcriptSelectionDecorations } from "../../services/editor/transcript/transcriptSelection";
import { transcriptLowConfidenceRowsField } from "../../services/editor/transcript/transcriptLowConfidenceRows";
import {
  primarySegmentIdx,
  readMultiSelection,
  setTranscriptMultiSelectionEffect,
  transcriptHoverSegmentField,
  transcriptMultiSelectionEqual,
  transcriptPlaybackFocusField,
} from "../../services/editor/transcript/transcriptSelectionField";
import { applyTranscriptSegmentsStructure, replaceTranscriptSegmentsTransaction } from "../../services/editor/transcript/transcriptStructure";
import { transcriptViewCommands } from "../../services/editor/transcript/transcriptViewCommands";
import { readShellStyleCspNonce } from "../../utils/shellStyleCspNonce";
import { toast } from "../../services/ui/toast";
import "../../styles/transcriptEditor.css";

export const TEXT_BRIDGE_DEBOUNCE_MS = 48;
const AFTER_COMPOSITION_MS = 25;

export type TranscriptEditorCoreProps = {
  segments: SegmentDto[];
  fileId: string;
  initialPrimaryIdx: number;
  busy?: boolean;
  fontPx?: number;
  fontFamily?: string;
  fontWeight?: 500 | 700;
  fontItalic?: boolean;
  updateSegmentText: (idx: number, text: string) => void;
  onSelectSegment: (idx: number, o: { shiftKey: boolean; toggle: boolean }) => void;
  // A plain press on the text of the row that is already primary (the editor places the caret).
  onPressSelectedRow?: (idx: number) => void;
  // Unset while the recording is not ready for playback: the play controls are then disabled.
  onToggleSegmentPlay?: (idx: number) => void;
  isSelectedSegmentPlaying?: boolean;
  segmentLoopPlayback?: boolean;
  onOpenSegmentAnnotationDialog?: (idx: number) => void;
  onOpenContextMenu?: (req: ContextMenuRequest) => void;
  filterActive?: boolean;
  visibleSet?: ReadonlySet<number> | null;
  filterCriteria?: SegmentListFilterState | null;
  panelHighlight?: TranscriptPanelHighlight | null;
  rowHeightDragFromDom?: (strip: HTMLElement, event: PointerEvent) => void;
};

const textsDiffer = (a: string | undefined, b: string | undefined) => (a ?? "") !== (b ?? "");

type Drift = "none" | "meta" | "text" | "length";

// Only records that are new objects since the last comparison are compared: the list's own updates
// replace the records they change and keep the others.
function measureDrift(view: EditorView, segments: readonly SegmentDto[], previous: readonly SegmentDto[] | null): Drift {
  const lines = view.state.doc.length === 0 && readSegmentMeta(view.state).length === 0 ? 0 : view.state.doc.lines;
  if (lines !== segments.length) return "length";
  const meta = readSegmentMeta(view.state);
  const sameShape = previous !== null && previous.length === segments.length;
  let metaDrift = false;
  for (let i = 0; i < segments.length; i += 1) {
    const s = segments[i];
    if (sameShape && previous[i] === s) continue;
    if (textsDiffer(decodeDocLineToSegmentText(view.state.doc.line(i + 1).text), s.text)) return "text";
    const m = meta[i];
    const want = segmentDtoToMeta(s, i);
    if (
      !m ||
      Math.abs(m.startSec - want.startSec) > 0.0005 ||
      Math.abs(m.endSec - want.endSec) > 0.0005 ||
      m.stage !== want.stage ||
      m.finalizeVia !== want.finalizeVia ||
      m.uid !== want.uid ||
      m.frozen !== want.frozen ||
      m.hasAnnotation !== want.hasAnnotation ||
      m.lowConfidence !== want.lowConfidence
    )
      metaDrift = true;
  }
  return metaDrift ? "meta" : "none";
}

function storeProjection(state: EditorState, selectionChanged: boolean, metaChanged: boolean): void {
  const prev = transcriptProjectionStore.getState();
  const sel = readMultiSelection(state);
  transcriptProjectionStore.setState(
    {
      primaryIdx: primarySegmentIdx(state),
      selectedSet: sel.selectedSet,
      rangeAnchor: sel.rangeAnchor,
      selectionVersion: prev.selectionVersion + (selectionChanged ? 1 : 0),
      metaVersion: prev.metaVersion + (metaChanged ? 1 : 0),
      lineCount: state.doc.lines,
    },
    true,
  );
}

// After mounting and after a resync: both counters raised.
const publishProjection = (view: EditorView) => storeProjection(view.state, true, true);

const projectionPublisher = EditorView.updateListener.of((u) => {
  const primaryChanged = primarySegmentIdx(u.startState) !== primarySegmentIdx(u.state);
  const selectionChanged = primaryChanged || !transcriptMultiSelectionEqual(readMultiSelection(u.startState), readMultiSelection(u.state));
  const metaChanged = readSegmentMeta(u.startState) !== readSegmentMeta(u.state) || u.startState.doc.lines !== u.state.doc.lines;
  if (selectionChanged || metaChanged) storeProjection(u.state, selectionChanged, metaChanged);
});

const isBlankDocument = (view: EditorView) => view.state.doc.length === 0 && readSegmentMeta(view.state).length === 0;

// Line by line against the list, without serialising the whole document first: each line whose text
// differs from its segment's, with that text.
function* linesAheadOfList(view: EditorView, baseline: readonly SegmentDto[]): Generator<[number, string]> {
  let i = 0;
  for (const line of view.state.doc.iterLines()) {
    if (i >= baseline.length) return;
    const text = decodeDocLineToSegmentText(line);
    if (textsDiffer(text, baseline[i].text)) yield [i, text];
    i += 1;
  }
}

// Typed text reaches the list per touched line, read live when the pause ends.
function createTextBridge(live: { current: TranscriptEditorCoreProps }, flags: { bridgeApplying: boolean }) {
  const pending = new Set<number>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let parked = false;
  let viewRef: EditorView | null = null;
  const run = () => {
    timer = null;
    parked = false;
    const view = viewRef;
    if (!view) return;
    const indices = [...pending].sort((a, b) => a - b);
    pending.clear();
    for (const idx of indices) {
      if (idx >= view.state.doc.lines) continue;
      flags.bridgeApplying = true;
      live.current.updateSegmentText(idx, decodeDocLineToSegmentText(view.state.doc.line(idx + 1).text));
      setTimeout(() => void (flags.bridgeApplying = false), 0);
    }
  };
  const schedule = (view: EditorView) => {
    viewRef = view;
    if (timer) clearTimeout(timer);
    timer = null;
    if (view.composing) parked = true;
    else timer = setTimeout(run, TEXT_BRIDGE_DEBOUNCE_MS);
  };
  const extension: Extension = [
    EditorView.updateListener.of((u) => {
      if (!u.docChanged || u.startState.doc.lines !== u.state.doc.lines) return;
      for (const tr of u.transactions) if (tr.docChanged) for (const i of touchedLineIndices(tr)) pending.add(i);
      schedule(u.view);
      notifyTranscriptDocEdited();
    }),
    EditorView.domEventHandlers({
      compositionend(_e, view) {
        viewRef = view;
        if (parked) {
          parked = false;
          timer = setTimeout(run, AFTER_COMPOSITION_MS);
        }
        return false;
      },
    }),
  ];
  return {
    extension,
    flushNow: () => {
      if (timer || parked) {
        if (timer) clearTimeout(timer);
        run();
      }
    },
    cancel: () => {
      if (timer) clearTimeout(timer);
      timer = null;
      parked = false;
      pending.clear();
    },
  };
}

function filterFromProps(props: TranscriptEditorCoreProps) {
  const criteria = props.filterCriteria && !isDefaultSegmentListFilter(props.filterCriteria) ? props.filterCriteria : null;
  const visible = props.filterActive ? (props.visibleSet ?? null) : null;
  return { criteria, visible };
}

function filterEffectsFromProps(props: TranscriptEditorCoreProps) {
  const { criteria, visible } = filterFromProps(props);
  return [setTranscriptFilterCriteriaEffect.of(criteria), setTranscriptFilterVisibleEffect.of(visible)];
}

// Brings the document in line with a list changed elsewhere; `compared` is the list it was last
// compared with.
function syncDocumentWithList(view: EditorView, segments: SegmentDto[], compared: { current: readonly SegmentDto[] | null }, props: TranscriptEditorCoreProps) {
  const drift = measureDrift(view, segments, compared.current);
  compared.current = segments;
  if (drift === "meta") {
    view.dispatch({ effects: setSegmentMetaEffect.of(segments.map(segmentDtoToMeta)) });
  } else if (drift === "length" || (drift === "text" && !view.hasFocus)) {
    const prevSel = readMultiSelection(view.state);
    const prevPrimary = Math.max(0, primarySegmentIdx(view.state));
    const lines = Math.max(1, segments.length);
    const primary = Math.min(prevPrimary, lines - 1);
    const kept = [...prevSel.selectedSet].filter((i) => i < lines);
    view.dispatch(replaceTranscriptSegmentsTransaction(view.state, segments, primary));
    view.dispatch({
      selection: EditorSelection.cursor(view.state.doc.line(primary + 1).from),
      effects: [
        setTranscriptMultiSelectionEffect.of({ selectedSet: new Set(kept.length > 0 ? kept : [primary]), rangeAnchor: Math.min(prevSel.rangeAnchor, lines - 1), primaryIdx: primary }),
        ...filterEffectsFromProps(props),
      ],
    });
    publishProjection(view);
    if (isTranscriptSegmentVisible(view.state, primary)) revealSegmentAfterStructureChange(view, primary);
    return;
  }
  // A list change that leaves the filter as it is dispatches nothing.
  const { criteria, visible } = filterFromProps(props);
  if (!transcriptFilterHolds(view.state, criteria, visible)) view.dispatch({ effects: filterEffectsFromProps(props) });
}

export function TranscriptEditorCore(props: TranscriptEditorCoreProps) {
  const hostRef = useRef<HTMLDivElement | null>(null);
  const viewRef = useRef<EditorView | null>(null);
  const live = useRef(props);
  live.current = props;
  const flags = useRef({ bridgeApplying: false }).current;
  const appearance = useRef(new Compartment()).current;
  const appearanceSettings: TranscriptAppearance = {
    fontPx: props.fontPx ?? 16,
    fontFamily: props.fontFamily ?? "inherit",
    fontWeight: props.fontWeight ?? 500,
    fontItalic: props.fontItalic ?? false,
    metaGutterWidthPx: TRANSCRIPT_META_GUTTER_WIDTH_PX,
  };
  const { fontPx, fontFamily, fontWeight, fontItalic } = appearanceSettings;
  // The list the document was last compared with (set at mount).
  const compared = useRef<readonly SegmentDto[] | null>(null);
  // Set while a long file's document holds only its first screen: appends the rest now.
  const restOfDocument = useRef<(() => void) | null>(null);

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const p = live.current;
    const bridge = createTextBridge(live, flags);
    const onSelect = (idx: number, o: { shiftKey: boolean; toggle: boolean }) => live.current.onSelectSegment(idx, o);
    const isBusy = () => Boolean(live.current.busy);
    const onOpenContextMenu = (req: ContextMenuRequest) => live.current.onOpenContextMenu?.(req);
    const nonce = readShellStyleCspNonce();
    const extensions: Extension = [
      nonce ? EditorView.cspNonce.of(nonce) : [],
      transcriptSelectionDecorations,
      transcriptFrozenLinesField,
      transcriptLowConfidenceRowsField,
      transcriptClipboardFilters,
      transcriptHoverSegmentField,
      createTranscriptRowHeightResizeExtensions((strip, e) => live.current.rowHeightDragFromDom?.(strip, e)),
      transcriptPlaybackFocusField,
      createTranscriptRowOverlay({
        onToggleSegmentPlay: (i) => live.current.onToggleSegmentPlay?.(i),
        isPlayEnabled: () => Boolean(live.current.onToggleSegmentPlay),
      }),
      transcriptScopedPlayingField,
      transcriptSegmentLoopField,
      transcriptPanelHighlightField,
      transcriptFilterVisibilityField,
      createTranscriptMetaGutter({ onSelectSegment: onSelect, onOpenContextMenu, isBusy }),
      createTranscriptStageGutter({ onSelectSegment: onSelect, onOpenSegmentAnnotationDialog: p.onOpenSegmentAnnotationDialog ? (i) => live.current.onOpenSegmentAnnotationDialog?.(i) : undefined, onOpenContextMenu, isBusy }),
      projectionPublisher,
      transcriptLineCountGuard,
      transcriptCrossRowEditGuard,
      transcriptRefusedEditListener.of(() => toast.info(MULTI_LINE_EDIT_REFUSED_MESSAGE)),
      transcriptFrozenLineGuard,
      createTranscriptEditorKeymap(onSelect),
      bridge.extension,
      appearance.of(buildTranscriptAppearanceTheme(appearanceSettings)),
      EditorView.contentAttributes.of({ autocorrect: "off", autocapitalize: "off", spellcheck: "false", "aria-label": "语段正文" }),
      EditorView.lineWrapping,
      createTranscriptPointerHandlers({ onSelectSegment: onSelect, onPressSelectedRow: (idx) => live.current.onPressSelectedRow?.(idx), onOpenContextMenu, isBusy }),
    ];
    const seed = Number.isFinite(p.initialPrimaryIdx) ? p.initialPrimaryIdx : 0;
    const firstScreen = p.panelHighlight ? null : firstScreenOf(p.segments, seed);
    const state = buildTranscriptEditorState(firstScreen ?? p.segments, { extensions, initialPrimaryIdx: seed });
    const view = new EditorView({ state, parent: host });
    view.dom.setAttribute("data-transcript-editor-core", "1");
    viewRef.current = view;
    compared.current = p.segments;
    // Whoever reaches for the view before the rest arrives gets the whole document first.
    let cancelRest = () => {};
    const completeDocument = () => {
      if (restOfDocument.current !== completeDocument) return;
      restOfDocument.current = null;
      cancelRest();
      appendRestOfDocument(view, live.current.segments, filterEffectsFromProps(live.current));
      if (!flags.bridgeApplying && !shouldSkipTranscriptExternalStructureSync()) syncDocumentWithList(view, live.current.segments, compared, live.current);
    };
    if (firstScreen) {
      restOfDocument.current = completeDocument;
      cancelRest = afterNextPaint(completeDocument);
    }
    view.dispatch({
      effects: [
        ...filterEffectsFromProps(p),
        setTranscriptScopedPlayingEffect.of(Boolean(p.isSelectedSegmentPlaying)),
        setTranscriptSegmentLoopEffect.of(Boolean(p.segmentLoopPlayback)),
        setTranscriptPanelHighlightEffect.of(p.panelHighlight ?? null),
      ],
    });
    publishProjection(view);
    const primary = primarySegmentIdx(view.state);
    if (primary > 0) revealSegmentAfterStructureChange(view, primary);

    registerTranscriptEditorView({
      commands: transcriptViewCommands,
      get view() {
        completeDocument();
        return view;
      },
      flushTextProjection: (baseline, update) => {
        bridge.cancel();
        if (isBlankDocument(view)) return 0;
        let calls = 0;
        for (const [i, text] of linesAheadOfList(view, baseline)) {
          update(i, text);
          calls += 1;
        }
        return calls;
      },
      linesAhead: (baseline) => (isBlankDocument(view) ? [][Symbol.iterator]() : linesAheadOfList(view, baseline)),
      isComposing: () => view.composing,
      applySegments: (segments, primaryIdx) => {
        completeDocument();
        applyTranscriptSegmentsStructure(view, segments, primaryIdx);
      },
      syncMetaFromSegments: (segments) => {
        completeDocument();
        if (segments.length !== view.state.doc.lines) return false;
        view.dispatch({ effects: setSegmentMetaEffect.of(segments.map(segmentDtoToMeta)) });
        return true;
      },
      select: (idx, o) => {
        completeDocument();
        if (idx === primarySegmentIdx(view.state) && !o.shiftKey && !o.toggle) return false;
        const ok = selectSegmentCommand(view, idx, { shiftKey: o.shiftKey, toggle: o.toggle, scrollIntoView: false });
        if (ok && o.reveal) revealSegmentInScrollDOM(view, idx, o.revealCentered ? { y: "center" } : {});
        return ok;
      },
      focusSegment: (idx) => {
        completeDocument();
        if (idx < 0 || idx >= view.state.doc.lines) return;
        view.focus();
        revealSegmentInScrollDOM(view, idx);
      },
    });
    return () => {
      cancelRest();
      restOfDocument.current = null;
      bridge.cancel();
      registerTranscriptEditorView(null);
      viewRef.current = null;
      view.destroy();
    };
    // The view is rebuilt only for another file.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.fileId]);

  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    view.dispatch({ effects: appearance.reconfigure(buildTranscriptAppearanceTheme({ fontPx, fontFamily, fontWeight, fontItalic, metaGutterWidthPx: TRANSCRIPT_META_GUTTER_WIDTH_PX })) });
    view.dom.style.setProperty("--transcript-meta-w", `${TRANSCRIPT_META_GUTTER_WIDTH_PX}px`);
    view.dom.style.fontSize = `${fontPx}px`;
  }, [fontPx, fontFamily, fontWeight, fontItalic, appearance]);

  const { isSelectedSegmentPlaying, segmentLoopPlayback, panelHighlight } = props;
  useEffect(() => {
    viewRef.current?.dispatch({
      effects: [setTranscriptScopedPlayingEffect.of(Boolean(isSelectedSegmentPlaying)), setTranscriptSegmentLoopEffect.of(Boolean(segmentLoopPlayback))],
    });
  }, [isSelectedSegmentPlaying, segmentLoopPlayback]);
  useEffect(() => {
    if (panelHighlight) restOfDocument.current?.();
    viewRef.current?.dispatch({ effects: setTranscriptPanelHighlightEffect.of(panelHighlight ?? null) });
  }, [panelHighlight]);

  useEffect(() => {
    const view = viewRef.current;
    if (view) view.contentDOM.contentEditable = props.busy ? "false" : "true";
  }, [props.busy]);

  const playEnabled = Boolean(props.onToggleSegmentPlay);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: refreshTranscriptPlayControlsEffect.of(null) });
  }, [playEnabled]);

  // List changes made elsewhere flow back into the document.
  const { segments, filterActive, visibleSet, filterCriteria } = props;
  // While only the first screen is shown, the change is taken in when the rest is appended.
  useEffect(() => {
    const view = viewRef.current;
    if (!view || restOfDocument.current || flags.bridgeApplying || shouldSkipTranscriptExternalStructureSync()) return;
    syncDocumentWithList(view, segments, compared, live.current);
  }, [segments, filterActive, visibleSet, filterCriteria, flags]);

  return <div ref={hostRef} className="transcript-editor-core-host" data-transcript-editor-core-host="1" />;
}

export const isTranscriptEditorCoreTarget = (target: EventTarget | null) =>
  target instanceof Element && target.closest("[data-transcript-editor-core='1']") !== null;
export const isTranscriptEditorCoreFocused = () => isTranscriptEditorCoreTarget(document.activeElement);
export { transcriptFilterVisibilityField };
