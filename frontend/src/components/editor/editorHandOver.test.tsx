// What one change of the open file's list renders in the editor workspace, and that each panel
// still shows the new data: a typed line renders only what shows texts or counts them.
import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import type { SegmentDto } from "../../ipc/projectTypes";
import { probeSegments } from "../../services/waveform/segmentProbeDevTools";
import { segmentFixture } from "../../test/fixtures";
import { cleanupWorkspaceDom, prepareEngineWorkspaceDom } from "../../test/workspaceDom";
import { EditorWorkspace, type EditorWorkspaceSource } from "../workspace/EditorWorkspace";

vi.mock("../../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc/core")>()),
  invoke: vi.fn(async () => null),
  listen: vi.fn(async () => async () => undefined),
}));

// Each counted part renders through a wrapper that counts its renders and keeps its last props.
const { seen, countedModule } = vi.hoisted(() => {
  const seen = { renders: new Map<string, number>(), props: new Map<string, Record<string, unknown>>() };
  const countedModule = async (load: () => Promise<unknown>, exportName: string, part: string) => {
    const [m, { createElement }] = await Promise.all([load() as Promise<Record<string, unknown>>, import("react")]);
    const Real = m[exportName] as (p: Record<string, unknown>) => React.ReactNode;
    const Counted = (p: Record<string, unknown>) => {
      seen.renders.set(part, (seen.renders.get(part) ?? 0) + 1);
      seen.props.set(part, p);
      return createElement(Real, p);
    };
    return { ...m, [exportName]: Counted };
  };
  return { seen, countedModule };
});
vi.mock("../waveform/WaveformSegmentBandCanvas", (load) => countedModule(load, "WaveformSegmentBandCanvas", "bands"));
vi.mock("../waveform/WaveformSegmentOverlay", (load) => countedModule(load, "WaveformSegmentOverlay", "overlay"));
vi.mock("../transcribe/TranscribeTopStatusChips", (load) => countedModule(load, "TranscribeTopStatusChips", "topBar"));
vi.mock("./EditorSegmentListFilterMenu", (load) => countedModule(load, "EditorSegmentListFilterMenu", "workbench"));
vi.mock("./TranscriptEditorCore", (load) => countedModule(load, "TranscriptEditorCore", "transcript"));

const PARTS = ["bands", "overlay", "topBar", "workbench", "transcript"] as const;
type Part = (typeof PARTS)[number];

const handlers = [
  "cancelCorrectionRules", "closeCorrectionRulesEmpty", "closeFile", "closeFindReplace", "closeSegmentAnnotationDialog",
  "exportDiagnosticBundle", "exportProjectBundle", "exportSrt", "exportTxt", "findReplaceCancelReplaceAllPreview", "findReplaceGoNext",
  "findReplaceGoPrev", "findReplaceReplaceAndNext", "findReplaceRequestReplaceAll", "findReplaceRunSearch", "findReplaceSelectMatch",
  "focusCorrectionRulesPreviewSegment", "importProjectBundle", "insertSegmentFromTimeRange", "loadProject", "markSegmentFinalized",
  "markSegmentFirstProof", "mergeSegmentRange", "mergeWithNextAt", "mergeWithPrevAt", "openDeliveryExport", "openDeliveryMode", "openFile",
  "openLastEditorWorkspace", "openSegmentAnnotationDialog", "openWorkspaceFile", "pickAndImportFileToProject", "redo", "refreshProjects",
  "requestDeleteSegmentAt", "requestDeleteSelectedIndices", "requestDeleteSelection", "requestTranscribe", "restoreEditorFromEditLog",
  "saveSegments", "setError", "setFindReplaceFindText", "setFindReplaceReplaceText", "setSelectedIdx", "splitAtPlayhead",
  "toggleCorrectionRulesSegment", "toggleSegmentFrozen", "undo", "updateSegmentBounds", "openCorrectionRulesManual", "openFindReplace",
  "confirmDeleteSegment", "cancelDeleteSegment", "saveSegmentAnnotation", "clearSegmentAnnotation",
];

// The list the workspace last rendered, as its snapshot reader returns it.
const shown = { list: [] as SegmentDto[] };

// The controller as the workspace holds it: its handlers keep their identity from render to render.
function controller(segments: SegmentDto[]): EditorWorkspaceSource {
  shown.list = segments;
  return {
    ...Object.fromEntries(handlers.map((h) => [h, vi.fn()])),
    busy: false,
    busyReason: null,
    current: { id: "p1", name: "访谈项目", files: [{ id: "f1", name: "第一场", duration_sec: 10 }] },
    currentFileId: "f1",
    audioSrc: "http://127.0.0.1:9/media/f1.wav",
    audioStoragePath: "",
    segments,
    selectedIdx: 0,
    error: "",
    pendingDelete: null,
    pendingDeleteCount: 0,
    stageB: { dialog: { phase: "closed" }, offer: vi.fn(), postTranscribeStageBBlockReason: undefined },
    annotationDialog: { phase: "closed" },
    annotationSaving: false,
    correctionRulesDialog: { phase: "closed" },
    findReplaceDialog: { phase: "closed" },
    asrPresentation: { chipLabel: "本机 ASR 就绪", tone: "ok", chipOk: true, chipTitle: "", ffmpegChipOk: true, ffmpegChipTitle: "" },
    hasUnsavedFileEdits: () => false,
    getCurrentSegmentsSnapshot: () => shown.list,
    prepareModelBusy: false,
    prepareModelCancelling: false,
    transcribeSource: "local",
    onlineTranscribeReady: false,
    sttOnlineRuntimeEpoch: 0,
    canApplyCorrectionRules: true,
    correctionRulesBlockReason: null,
    correctionRulesPreviewFocusIdx: null,
    correctionRulesStableConflictMessage: null,
    canFindReplace: true,
    findReplaceBlockReason: null,
    findReplaceCurrent: null,
    findReplaceEditorHighlight: null,
    correctionRulesEditorHighlight: null,
  } as unknown as EditorWorkspaceSource;
}

const patch = (list: readonly SegmentDto[], idx: number, over: Partial<SegmentDto>) => list.map((s, i) => (i === idx ? { ...s, ...over } : s));
const withoutTexts = (list: readonly SegmentDto[]) => list.map(({ text: _text, ...rest }) => rest);

type Change = {
  name: string;
  next: (c: EditorWorkspaceSource) => EditorWorkspaceSource;
  rendered: Part[];
  footer: string;
};

const changes: Change[] = [
  { name: "a typed line", next: (c) => ({ ...c, segments: patch(c.segments, 1, { text: "第二段改好了" }) }), rendered: ["transcript"], footer: "3 条语段 · 12 字" },
  {
    name: "a dragged start",
    next: (c) => ({ ...c, segments: patch(c.segments, 1, { start_sec: 1.4 }) }),
    rendered: ["bands", "overlay", "transcript"],
    footer: "3 条语段 · 9 字",
  },
  {
    name: "a dragged end",
    next: (c) => ({ ...c, segments: patch(c.segments, 1, { end_sec: 1.8 }) }),
    rendered: ["bands", "overlay", "transcript"],
    footer: "3 条语段 · 9 字",
  },
  {
    name: "a stage change",
    next: (c) => ({ ...c, segments: patch(c.segments, 2, { text_stage: "first_proof" }) }),
    rendered: ["bands", "overlay", "transcript"],
    footer: "3 条语段 · 9 字",
  },
  { name: "a selection", next: (c) => ({ ...c, selectedIdx: 2 }), rendered: ["bands", "overlay", "transcript"], footer: "3 条语段 · 9 字" },
  {
    name: "a removed segment",
    next: (c) => ({ ...c, segments: c.segments.slice(0, 2) }),
    rendered: ["bands", "overlay", "workbench", "transcript"],
    footer: "2 条语段 · 6 字",
  },
  { name: "a busy project", next: (c) => ({ ...c, busy: true }), rendered: [...PARTS], footer: "3 条语段 · 9 字" },
];

beforeEach(() => {
  prepareEngineWorkspaceDom();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanupWorkspaceDom(vi.mocked(invoke));
  vi.restoreAllMocks();
});

async function mount() {
  const segments = [
    segmentFixture("u0", 0, 1, { text: "第一段" }),
    segmentFixture("u1", 1, 2, { idx: 1, text: "第二段" }),
    segmentFixture("u2", 2, 3, { idx: 2, text: "第三段" }),
  ];
  const c = controller(segments);
  const props = { openEnvironment: vi.fn(), openEnvironmentAt: vi.fn() };
  const view = render(<EditorWorkspace c={c} {...props} />);
  await act(async () => undefined);
  // A new function per workspace render, as the shell passes it.
  const rerender = (next: EditorWorkspaceSource) => {
    shown.list = next.segments;
    view.rerender(<EditorWorkspace c={next} openEnvironment={() => props.openEnvironment()} openEnvironmentAt={props.openEnvironmentAt} />);
  };
  return { c, rerender };
}

describe("one change of the open file", () => {
  test.each(changes)("$name renders only the parts that show it, and they show the new data", async ({ next, rendered, footer }) => {
    const { c, rerender } = await mount();
    const changed = next(c);
    seen.renders.clear();
    await act(async () => rerender(changed));

    const renderedParts = PARTS.filter((p) => (seen.renders.get(p) ?? 0) > 0);
    expect(renderedParts).toEqual(PARTS.filter((p) => rendered.includes(p)));

    const bands = seen.props.get("bands")!;
    const overlay = seen.props.get("overlay")!;
    expect(bands.segments).toEqual(withoutTexts(changed.segments));
    expect(overlay.segments).toEqual(withoutTexts(changed.segments));
    expect([bands.hostSelectedIdx, overlay.hostSelectedIdx]).toEqual([changed.selectedIdx, changed.selectedIdx]);
    expect(overlay.disabled).toBe(true);
    expect(screen.getByText(footer)).toBeInTheDocument();
    // The console probe of the waveform lists the live texts.
    expect(probeSegments(0, 10).rows.map((r) => r.text)).toEqual(changed.segments.map((s) => s.text));
    expect(screen.getByRole("button", { name: "保存" })).toHaveProperty("disabled", changed.busy);
  });
});
