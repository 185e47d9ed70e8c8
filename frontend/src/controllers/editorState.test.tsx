import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import type { FileDetail, SegmentDto } from "../ipc/projectTypes";
import { normalizeSegmentList, prepareSegmentsForPersist, segmentsEqualForPersist } from "../services/editor/segmentList";
import { FILE_VIEW_STATE_KEY_PREFIX, peekFileViewRestoreForFile, readFileViewState, writeFileViewState } from "../services/editor/fileViewState";
import { segmentFixture } from "../test/fixtures";
import { answerCommands, SERVE_URL } from "../test/invokeRoutes";
import { useProjectEditorState } from "./useProjectEditorState";
import { useSegmentDirtyState } from "./useSegmentDirtyState";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const seg = segmentFixture;

describe("segment lists", () => {
  test("loading sorts, fills kinds, stages and uids, makes uids unique and trims overlaps", () => {
    const list = normalizeSegmentList([
      seg("b", 2, 3.5, { kind: null, detail: "funasr_whole_track_fallback" }),
      seg("a", 0, 2.3, { kind: null, text_stage: "bogus" as SegmentDto["text_stage"], finalize_via: "bogus" as SegmentDto["finalize_via"] }),
      seg("a", 3.5, 3.6),
      seg(null, 3.52, 4),
    ]);
    expect(list.map((s) => [s.idx, s.start_sec, s.end_sec, s.kind, s.text_stage])).toEqual([
      [0, 0, 2, "speech", "auto_transcribe"],
      [1, 2, 3.5, "placeholder", "auto_transcribe"],
      [2, 3.5, 3.55, "speech", "auto_transcribe"],
      [3, 3.55, 4, "speech", "auto_transcribe"],
    ]);
    expect(list[0]).not.toHaveProperty("finalize_via");
    expect(new Set(list.map((s) => s.uid)).size).toBe(4);
    expect(list[0].uid).toBe("a");
  });

  test.each([
    ["the same list", (s: SegmentDto) => s, true],
    ["another text", (s: SegmentDto) => ({ ...s, text: `${s.text}!` }), false],
    ["an absent stage against the default", (s: SegmentDto) => ({ ...s, text_stage: undefined as unknown as SegmentDto["text_stage"] }), true],
    ["frozen", (s: SegmentDto) => ({ ...s, frozen: true }), false],
  ])("persist equality with %s: %s", (_case, change, equal) => {
    const base = prepareSegmentsForPersist([seg("a", 0, 1), seg("b", 1, 2)]);
    expect(segmentsEqualForPersist(base, base.map(change))).toBe(equal);
  });
});

describe("file view state", () => {
  test.each([
    [{ playheadSec: 3, selectedSegmentUid: "u", tierScrollLeftPx: 0, layoutPxPerSec: 10_000, updatedAtMs: 1 }, 480],
    [{ playheadSec: 3, selectedSegmentUid: null, tierScrollLeftPx: 0, layoutPxPerSec: 56, updatedAtMs: 1 }, 56],
    [{ playheadSec: -1, selectedSegmentUid: null, tierScrollLeftPx: 0, layoutPxPerSec: 56, updatedAtMs: 1 }, null],
    [{ playheadSec: 1, selectedSegmentUid: "", tierScrollLeftPx: 0, layoutPxPerSec: 56, updatedAtMs: 1 }, null],
    [{ playheadSec: 1, selectedSegmentUid: null, tierScrollLeftPx: 0, layoutPxPerSec: 0, updatedAtMs: 1 }, null],
    [{ playheadSec: 1, selectedSegmentUid: null, tierScrollLeftPx: 0, layoutPxPerSec: 56 }, null],
  ])("%j reads with zoom %s", (record, zoom) => {
    localStorage.setItem(`${FILE_VIEW_STATE_KEY_PREFIX}f`, JSON.stringify(record));
    expect(readFileViewState("f")?.layoutPxPerSec ?? null).toBe(zoom);
  });
});

describe("the editor state", () => {
  const file = (over: Partial<FileDetail> = {}): FileDetail => ({
    id: "f1",
    project_id: "p",
    name: "a.wav",
    file_type: "paired",
    audio_path: "/media/a.wav",
    duration_sec: 12.5,
    segments: [seg("s2", 5, 6), seg("s1", 0, 1)],
    created_at_ms: 1,
    updated_at_ms: 1,
    ...over,
  });

  beforeEach(() => {
    jsdom.reconfigure({ url: SERVE_URL });
    localStorage.clear();
  });
  afterEach(() => invokeMock.mockReset());

  function mount() {
    const setError = vi.fn();
    const hook = renderHook(() => {
      const editor = useProjectEditorState(setError);
      const dirty = useSegmentDirtyState(editor.currentFileId, () => editor.segmentsRef.current);
      return { editor, dirty };
    });
    act(() =>
      hook.result.current.editor.setCurrent({
        id: "p",
        name: "P",
        files: [{ id: "f1", name: "a.wav", duration_sec: null } as never],
        created_at_ms: 1,
        updated_at_ms: 1,
      }),
    );
    return { ...hook, setError };
  }

  test("opening selects the saved segment, patches the duration, arms the restore and serves the asset URL", async () => {
    answerCommands(invokeMock, { load_file: file(), ui_desktop_log: null });
    writeFileViewState("f1", { playheadSec: 5, selectedSegmentUid: "s2", tierScrollLeftPx: 0, layoutPxPerSec: 56 });
    const { result } = mount();
    let opened: SegmentDto[] | null = null;
    await act(async () => void (opened = await result.current.editor.openFile("f1")));
    expect(opened!.map((s) => s.uid)).toEqual(["s1", "s2"]);
    expect(result.current.editor.selectedIdx).toBe(1);
    expect(result.current.editor.current?.files[0].duration_sec).toBe(12.5);
    expect(result.current.editor.audioSrc).toBe("/asset/%2Fmedia%2Fa.wav?token=t");
    expect(peekFileViewRestoreForFile("f1")?.selectedSegmentUid).toBe("s2");
    const logged = invokeMock.mock.calls.filter(([c]) => c === "ui_desktop_log").map(([, a]) => a?.message);
    expect(logged).toContain("[fvsr] arm file=f1 playhead=5.00 nextIdx=1");
  });

  test("a failed open shows the message and returns nothing", async () => {
    answerCommands(invokeMock, { load_file: () => Promise.reject("文件不存在"), ui_desktop_log: null });
    const { result, setError } = mount();
    await act(async () => expect(await result.current.editor.openFile("f9")).toBeNull());
    expect(setError).toHaveBeenLastCalledWith("文件不存在");
    expect(result.current.editor.currentFileId).toBeNull();
  });

  test("edits differ from the saved snapshot; closing the file leaves nothing unsaved", async () => {
    answerCommands(invokeMock, { load_file: file(), ui_desktop_log: null });
    const { result } = mount();
    await act(async () => {
      const list = await result.current.editor.openFile("f1");
      result.current.dirty.setSavedSnapshot(list!);
    });
    expect(result.current.dirty.hasUnsavedSegmentChanges()).toBe(false);
    act(() => result.current.editor.setSegments(result.current.editor.segments.map((s) => ({ ...s, text: "改" }))));
    expect(result.current.dirty.hasUnsavedSegmentChanges()).toBe(true);
    act(() => result.current.editor.closeFile());
    expect(result.current.dirty.hasUnsavedSegmentChanges()).toBe(false);
    expect(result.current.editor.audioSrc).toBe("");
  });

  test("refreshing keeps the selection on the same segment uid", async () => {
    answerCommands(invokeMock, { load_file: file(), ui_desktop_log: null, project_load: { id: "p", name: "P", files: [], created_at_ms: 1, updated_at_ms: 2 } });
    const { result } = mount();
    await act(async () => void (await result.current.editor.openFile("f1")));
    act(() => result.current.editor.setSelectedIdx(1));
    answerCommands(invokeMock, {
      load_file: file({ segments: [seg("s0", 0, 0.5), seg("s1", 0.5, 1), seg("s2", 5, 6)] }),
      project_load: { id: "p", name: "P", files: [], created_at_ms: 1, updated_at_ms: 2 },
    });
    await act(() => result.current.editor.refreshCurrentProject());
    expect(result.current.editor.selectedIdx).toBe(2);
  });
});
