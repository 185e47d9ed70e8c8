import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import type { SegmentDto } from "../ipc/projectTypes";
import { dismissToast, getToastSnapshot } from "../services/ui/toast";
import { answerCommands } from "../test/invokeRoutes";
import { segmentFixture } from "../test/fixtures";
import { useCorrectionRulesController, WRITEBACK_NONE_APPLIED, WRITEBACK_SAVE_FAILED } from "./useCorrectionRulesController";

vi.mock("../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../ipc/core")>()),
  invoke: vi.fn(),
}));

const seg = (i: number, text: string, extra: Partial<SegmentDto> = {}) => segmentFixture(`u${i}`, i, i + 1, { idx: i, text, ...extra });
const rule = (wrong: string, right: string, hitCount = 3) => ({ wrong, right, hitCount, acceptedAsRule: false });

function setup(list: SegmentDto[], rules: unknown[], memory: unknown[] = [], save = async () => true, warnings: string[] = []) {
  answerCommands(vi.mocked(invoke), { correction_stable_rules_list: rules as never, correction_memory_list: memory as never });
  const state = { list, errors: [] as string[], busy: false };
  const saveSegments = vi.fn(save);
  const pushUndo = vi.fn();
  const { result, rerender } = renderHook(() =>
    useCorrectionRulesController(
      {
        busy: state.busy,
        currentFileId: "f1",
        publish: { getCurrentSegmentsSnapshot: () => state.list, publishTextBulk: (n) => (state.list = typeof n === "function" ? n(state.list) : n) },
        flushSegmentTextDrafts: () => undefined,
        pushUndo,
        saveSegments,
        setError: (t) => void state.errors.push(t),
        setSelectedIdx: () => undefined,
        lastTranscribeWarnings: () => warnings,
      },
      list.length,
    ),
  );
  const setBusy = (busy: boolean) => {
    state.busy = busy;
    rerender();
  };
  return { result, state, saveSegments, pushUndo, setBusy };
}

afterEach(() => dismissToast());

describe("stage A", () => {
  test.each([
    ["opened", false, "处理中，请稍候"],
    ["written back", true, "处理中，请稍候再编辑。"],
  ])("%s while the workspace is busy: nothing changes and the error line says why", async (_step, previewFirst, why) => {
    const { result, state, saveSegments, setBusy } = setup([seg(0, "阿里云")], [rule("阿里", "阿狸")]);
    if (previewFirst) await act(() => result.current.openCorrectionRulesManual());
    act(() => setBusy(true));
    state.errors.length = 0;
    await act(() => (previewFirst ? result.current.confirmCorrectionRulesWriteback() : result.current.openCorrectionRulesManual()));
    expect(state.list.map((s) => s.text)).toEqual(["阿里云"]);
    expect(saveSegments).not.toHaveBeenCalled();
    expect(state.errors).toEqual([why]);
  });

  test("opens on a preview with every change selected and the first focused; write-back saves and closes", async () => {
    const { result, state, saveSegments, pushUndo } = setup([seg(0, "阿里云"), seg(1, "好,的"), seg(2, "无关")], [rule("阿里", "阿狸")]);
    await act(() => result.current.openCorrectionRulesManual());
    const dialog = result.current.correctionRulesDialog;
    expect(dialog).toMatchObject({ phase: "preview", ruleCount: 1, hygieneTouchedCount: 1, selectedSegmentIdxs: [0, 1], trigger: "manual" });
    expect(result.current.correctionRulesPreviewFocusIdx).toBe(0);
    expect(result.current.correctionRulesEditorHighlight).toEqual({ segmentIdx: 0, charStart: 1, charEnd: 2 });
    act(() => result.current.toggleCorrectionRulesSegment(1));
    await act(() => result.current.confirmCorrectionRulesWriteback());
    expect(state.list.map((s) => s.text)).toEqual(["阿狸云", "好,的", "无关"]);
    expect(pushUndo).toHaveBeenCalledTimes(1);
    expect(saveSegments).toHaveBeenCalledWith({ quiet: true, countHits: true });
    expect(result.current.correctionRulesDialog.phase).toBe("closed");
  });

  test("a segment frozen after the preview is skipped; none applied keeps the panel with the message", async () => {
    const { result, state, saveSegments } = setup([seg(0, "阿里"), seg(1, "阿里")], [rule("阿里", "阿狸")]);
    await act(() => result.current.openCorrectionRulesManual());
    state.list = [state.list[0], { ...state.list[1], frozen: true }];
    await act(() => result.current.confirmCorrectionRulesWriteback());
    expect(state.list.map((s) => s.text)).toEqual(["阿狸", "阿里"]);
    expect(saveSegments).toHaveBeenCalledTimes(1);
    const gone = setup([seg(0, "阿里")], [rule("阿里", "阿狸")]);
    await act(() => gone.result.current.openCorrectionRulesManual());
    gone.state.list = gone.state.list.map((s) => ({ ...s, uid: `new-${s.uid}` }));
    await act(() => gone.result.current.confirmCorrectionRulesWriteback());
    expect(gone.state.errors).toContain(WRITEBACK_NONE_APPLIED);
    expect(gone.result.current.correctionRulesDialog.phase).toBe("preview");
    expect(gone.saveSegments).not.toHaveBeenCalled();
  });

  test("conflicting stable rules block the write-back with a message naming both right forms", async () => {
    const { result, state, saveSegments } = setup([seg(0, "阿里")], [rule("阿里", "阿狸"), rule("阿里", "阿里巴巴")]);
    await act(() => result.current.openCorrectionRulesManual());
    expect(result.current.correctionRulesStableConflictMessage).toContain("「阿狸」");
    expect(result.current.correctionRulesStableConflictMessage).toContain("「阿里巴巴」");
    await act(() => result.current.confirmCorrectionRulesWriteback());
    expect(state.list[0].text).toBe("阿里");
    expect(saveSegments).not.toHaveBeenCalled();
  });

  test("without changes the panel is empty with the hints; transcription hints hide equal learning hints", async () => {
    const memory = [{ ...rule("阿里", "阿狸", 2), updatedAtMs: 1 }, { ...rule("张三", "章三", 1), updatedAtMs: 1 }];
    const { result } = setup([seg(0, "阿里和张三")], [], memory, async () => true, ["correction_rule_hint:阿里->阿狸"]);
    await act(() => result.current.requestPostTranscribeProcessing());
    expect(result.current.correctionRulesDialog).toMatchObject({
      phase: "empty",
      trigger: "postTranscribe",
      readOnlyTranscribeHints: [{ beforeText: "阿里", afterText: "阿狸" }],
      readOnlyLearningHints: [{ beforeText: "张三", afterText: "章三", hitCount: 1 }],
    });
  });

  test("a failed load closes the panel with the error; a failed save warns", async () => {
    const failing = setup([seg(0, "阿里")], [rule("阿里", "阿狸")]);
    answerCommands(vi.mocked(invoke), {});
    await act(() => failing.result.current.openCorrectionRulesManual());
    expect(failing.result.current.correctionRulesDialog.phase).toBe("closed");
    expect(failing.state.errors.at(-1)).toContain("correction_stable_rules_list");
    const unsaved = setup([seg(0, "阿里")], [rule("阿里", "阿狸")], [], async () => false);
    await act(() => unsaved.result.current.openCorrectionRulesManual());
    await act(() => unsaved.result.current.confirmCorrectionRulesWriteback());
    expect(unsaved.state.list[0].text).toBe("阿狸");
    expect(getToastSnapshot()[0]).toMatchObject({ variant: "warning", message: WRITEBACK_SAVE_FAILED });
  });
});
