import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { PostTranscribeStageBDialog } from "../components/llm/PostTranscribeStageBDialog";
import { invoke } from "../ipc/core";
import type { SegmentDto } from "../ipc/projectTypes";
import { llmEnvRuntimeStore, resetLlmEnvRuntimeForTests } from "../services/llm/llmEnvRuntimeStore";
import { markLlmConnectionVerified, persistLlmRuntimeConfig } from "../services/llm/llmRuntimeStorage";
import { dismissToast, getToastSnapshot } from "../services/ui/toast";
import { segmentFixture } from "../test/fixtures";
import { answerCommands, type CommandRoute } from "../test/invokeRoutes";
import { STAGE_B_CONSENT_KEY, STAGE_B_NOTHING_WRITTEN, usePostTranscribeStageBController, type StageBEditorDeps } from "./usePostTranscribeStageBController";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const seg = (i: number, text: string, over: Partial<SegmentDto> = {}) => segmentFixture(`u${i}`, i, i + 0.8, { idx: i, text, ...over });

function editorDeps(initial: SegmentDto[]) {
  let list = initial;
  const deps = {
    busy: false,
    beginBusy: vi.fn(),
    endBusy: vi.fn(),
    setError: vi.fn(),
    currentFileId: "f1",
    segments: list,
    getCurrentSegmentsSnapshot: () => list,
    transcribePreviewActive: false,
    flushSegmentTextDrafts: vi.fn(),
    pushUndo: vi.fn(),
    setSelectedIdx: vi.fn(),
    segmentPublish: { publishStructure: vi.fn((next: SegmentDto[]) => (list = next)) },
    saveSegments: vi.fn(async () => true),
  };
  return { deps: deps as unknown as StageBEditorDeps & typeof deps, setList: (next: SegmentDto[]) => (list = next), list: () => list };
}

const stageBReply = (items: { uid: string; text: string }[]) => ({
  ops: [],
  items: items.map((i) => ({ ...i, evidence: { type: "punctuation", ref: "补标点" } })),
  warnings: [],
  droppedOps: 0,
  provider: "Ollama（本机）",
  latencyMs: 1,
});

function setup(routes: Record<string, CommandRoute>, segments: SegmentDto[]) {
  answerCommands(invokeMock, { correction_stable_rules_list: [], ...routes });
  const editor = editorDeps(segments);
  const hook = renderHook(() => usePostTranscribeStageBController(editor.deps, { epoch: 0, revision: "" }));
  const view = render(<PostTranscribeStageBDialog c={hook.result.current} busy={false} />);
  const rerender = () => view.rerender(<PostTranscribeStageBDialog c={hook.result.current} busy={false} />);
  return { editor, hook, rerender };
}

beforeEach(() => {
  localStorage.clear();
  invokeMock.mockReset();
  dismissToast();
  resetLlmEnvRuntimeForTests();
  persistLlmRuntimeConfig({ providerId: "ollama", baseUrl: "", model: "" }, { clearApiKeyId: true });
  llmEnvRuntimeStore.setState({ ollamaDetect: { reachable: true, modelCount: 1, hasQwen257b: true, message: "" } });
  markLlmConnectionVerified();
});

describe("the stage-B controller", () => {
  test("consent, preview, a deselected change, write-back with ai_revised stages and a quiet save", async () => {
    const { editor, hook, rerender } = setup({ postprocess_stage_b_proofread: stageBReply([{ uid: "u0", text: "一。" }, { uid: "u2", text: "三。" }]) }, [seg(0, "一"), seg(1, "二"), seg(2, "三")]);
    expect(hook.result.current.canOfferPostTranscribeStageB).toBe(true);
    await act(async () => hook.result.current.offer());
    rerender();
    expect(screen.getByRole("dialog", { name: "将语段发送至本机 LLM" })).toBeInTheDocument();
    await act(async () => hook.result.current.confirmConsent());
    await waitFor(() => expect(hook.result.current.dialog.phase).toBe("preview"));
    rerender();
    expect(localStorage.getItem(STAGE_B_CONSENT_KEY)).toBe("accepted");
    expect(editor.deps.beginBusy).toHaveBeenCalledWith("stage_b");
    expect(editor.deps.endBusy).toHaveBeenCalledTimes(1);
    expect(screen.getByText("将写回 2 / 2 条语段 · Ollama（本机）")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("checkbox", { name: "包含语段 3" }));
    rerender();
    expect(screen.getByText("将写回 1 / 2 条语段 · Ollama（本机）")).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "确认写回" })));
    expect(editor.deps.pushUndo).toHaveBeenCalled();
    expect(editor.list().map((s) => [s.text, s.text_stage])).toEqual([
      ["一。", "ai_revised"],
      ["二", "auto_transcribe"],
      ["三", "auto_transcribe"],
    ]);
    expect(editor.deps.saveSegments).toHaveBeenCalledWith({ quiet: true, aiRevisedUids: new Set(["u0"]) });
    expect(hook.result.current.dialog.phase).toBe("closed");
  });

  test("cancelling during a batch sends the cancel for its request id; the late reply changes nothing", async () => {
    localStorage.setItem(STAGE_B_CONSENT_KEY, "accepted");
    let release: (value: unknown) => void = () => undefined;
    const cancel = vi.fn(() => true);
    const { editor, hook } = setup(
      { postprocess_stage_b_proofread: () => new Promise((resolve) => (release = resolve)), postprocess_cancel_auto_punctuate: cancel },
      [seg(0, "一")],
    );
    await act(async () => hook.result.current.offer());
    await waitFor(() => expect(hook.result.current.dialog.phase).toBe("loading"));
    const requestId = (invokeMock.mock.calls.find(([c]) => c === "postprocess_stage_b_proofread")![1] as { req: { requestId: string } }).req.requestId;
    act(() => hook.result.current.cancel());
    expect(cancel).toHaveBeenCalledWith({ req: { request_id: requestId } });
    expect(editor.deps.endBusy).toHaveBeenCalledTimes(1);
    await act(async () => release(stageBReply([{ uid: "u0", text: "一。" }])));
    expect(hook.result.current.dialog.phase).toBe("closed");
    expect(editor.deps.endBusy).toHaveBeenCalledTimes(1);
  });

  test("a segment deleted before write-back is skipped; with nothing left the error line says so", async () => {
    localStorage.setItem(STAGE_B_CONSENT_KEY, "accepted");
    const { editor, hook } = setup({ postprocess_stage_b_proofread: stageBReply([{ uid: "u0", text: "一。" }]) }, [seg(0, "一")]);
    await act(async () => hook.result.current.offer());
    await waitFor(() => expect(hook.result.current.dialog.phase).toBe("preview"));
    editor.setList([seg(5, "别的")]);
    await act(async () => hook.result.current.confirmWriteBack());
    expect(editor.deps.setError).toHaveBeenLastCalledWith(STAGE_B_NOTHING_WRITTEN);
    expect(hook.result.current.dialog.phase).toBe("preview");
  });

  test("a cloud connection whose key is gone is refused with a warning before anything runs", async () => {
    persistLlmRuntimeConfig({ providerId: "kimi", baseUrl: "", model: "", apiKeyId: "default" });
    markLlmConnectionVerified();
    const { hook } = setup({ llm_has_stored_api_key: false }, [seg(0, "一")]);
    await act(async () => hook.result.current.offer());
    expect(getToastSnapshot()[0]?.message).toBe("本地未找到密钥，请在「环境 → LLM 配置」重新保存。");
    expect(hook.result.current.dialog.phase).toBe("closed");
  });
});
