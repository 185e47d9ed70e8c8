import { beforeEach, describe, expect, test, vi } from "vitest";
import type { PostprocessRuntimeBridge, PostprocessStageBProofreadResponse } from "../../../ipc/postprocessApi";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { segmentFixture } from "../../../test/fixtures";
import { markLlmConnectionVerified, persistLlmRuntimeConfig } from "../llmRuntimeStorage";
import { resetLlmEnvRuntimeForTests, llmEnvRuntimeStore } from "../llmEnvRuntimeStore";
import { runPostTranscribeStageBPreview } from "./runPostTranscribeStageBPreview";
import { ensureStageBLlmActionReady, resolveStageBBlockReason } from "./stageBLlmGate";
import { describeStageBDropSummary, mapPostTranscribeStageBProofreadError, stageBLoadingProgress, stageBPackTruncationHint, summarizeStageBEvidence } from "./stageBPresentation";
import { buildStageBRefinePlan } from "./stageBRefineBatchPlanner";

const invoke = vi.hoisted(() => vi.fn());
vi.mock("../../../ipc/core", () => ({ invoke }));

beforeEach(() => {
  localStorage.clear();
  invoke.mockReset();
  resetLlmEnvRuntimeForTests();
});

const seg = (i: number, text: string, over: Partial<SegmentDto> = {}): SegmentDto => segmentFixture(`u${i}`, i * 2, i * 2 + 1.5, { idx: i, text, ...over });

const cloudBridge: PostprocessRuntimeBridge = { provider: "DeepSeek", baseUrl: "https://api.deepseek.com/v1", model: "deepseek-chat", apiKeyId: "default" };
const localBridge: PostprocessRuntimeBridge = { provider: "Ollama（本机）", baseUrl: "http://127.0.0.1:11434/v1", model: "qwen2.5:7b", apiKey: "zevbup", allowInsecureHttp: true };
const sizes = (segments: SegmentDto[], bridge: PostprocessRuntimeBridge) => buildStageBRefinePlan(segments, bridge).batches.map((b) => b.length);

describe("batch planning", () => {
  const hundred = Array.from({ length: 20 }, (_, i) => seg(i, "字".repeat(100)));
  test.each([
    ["20 × 100 characters, cloud", hundred, cloudBridge, [16, 4]],
    ["20 × 100 characters, local", hundred, localBridge, [8, 8, 4]],
    ["5 × 1000 characters, local", Array.from({ length: 5 }, (_, i) => seg(i, "字".repeat(1000))), localBridge, [3, 2]],
    ["one 6000-character segment, cloud", [seg(0, "a"), seg(1, "字".repeat(6000)), seg(2, "b")], cloudBridge, [1, 1, 1]],
    ["a localhost address on another port counts as local", hundred, { ...cloudBridge, baseUrl: "http://localhost:9000/v1", allowInsecureHttp: true }, [8, 8, 4]],
  ])("%s → %j", (_name, segments, bridge, expected) => {
    expect(sizes(segments, bridge)).toEqual(expected);
  });

  test("frozen, blank and uid-less segments are never sent", () => {
    const plan = buildStageBRefinePlan([seg(0, "一"), seg(1, "二", { frozen: true }), seg(2, "   "), seg(3, "四", { uid: null }), seg(4, " 五 ")], cloudBridge);
    expect(plan.items.map((i) => i.uid)).toEqual(["u0", "u4"]);
    expect(plan.items[1]).toEqual({ uid: "u4", startSec: 8, endSec: 9.5, text: " 五 " });
    expect(plan.eligibleIdxs).toEqual([0, 3, 4]);
  });
});

const reply = (items: PostprocessStageBProofreadResponse["items"], over: Partial<PostprocessStageBProofreadResponse> = {}): PostprocessStageBProofreadResponse => ({
  ops: [],
  items,
  warnings: [],
  droppedOps: 0,
  provider: "DeepSeek",
  latencyMs: 5,
  ...over,
});
const hooks = (current = () => true) => ({ isCurrent: current, onProgress: vi.fn(), onRequest: vi.fn() });

describe("the runner", () => {
  test("collects changed texts with evidence, skips unknown uids and unchanged texts, adds drop counters", async () => {
    const segments = Array.from({ length: 10 }, (_, i) => seg(i, `第${i}句`));
    invoke
      .mockResolvedValueOnce(
        reply(
          [
            { uid: "u1", text: "第1句。", evidence: { type: "punctuation", ref: "补标点" } },
            { uid: "u2", text: "第2句", evidence: { type: "punctuation", ref: "" } },
            { uid: "zz", text: "x", evidence: { type: "rule", ref: "" } },
          ],
          { dropStats: { ungrounded: 2 } },
        ),
      )
      .mockResolvedValueOnce(reply([{ uid: "u9", text: "第九句", evidence: { type: "glossary", ref: "九" } }], { dropStats: { unchanged: 1 }, packMeta: { glossaryCount: 200, rulesCount: 3, truncated: true } }));
    const h = hooks();
    const result = await runPostTranscribeStageBPreview(segments, localBridge, h);
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(invoke.mock.calls[0][1].req).toMatchObject({ task: "stage_b_proofread", runtime: localBridge });
    expect(invoke.mock.calls[0][1].req.segments).toHaveLength(8);
    expect(h.onProgress.mock.calls).toEqual([[0, 2], [1, 2], [2, 2]]);
    expect(result!.changes).toEqual([
      { segmentIdx: 1, segmentNumber: 2, timeLabel: "0:02 – 0:03", uid: "u1", beforeText: "第1句", afterText: "第1句。", evidenceSummary: "标点 · 补标点" },
      { segmentIdx: 9, segmentNumber: 10, timeLabel: "0:18 – 0:19", uid: "u9", beforeText: "第9句", afterText: "第九句", evidenceSummary: "术语表 · 九" },
    ]);
    expect(result).toMatchObject({ droppedUngroundedOps: 2, dropDetail: "改动过大或无法识别 2 条。另有 1 条 LLM 返回但未改动正文。其余已忽略。" });
    expect(result!.packTruncationHint).toBe(stageBPackTruncationHint({ glossaryCount: 200, rulesCount: 3 }));
  });

  test("a failing first batch ends the run; a later failure keeps the earlier candidates", async () => {
    const segments = Array.from({ length: 20 }, (_, i) => seg(i, `句${i}`));
    invoke.mockRejectedValueOnce("自动标点服务返回异常（HTTP 503）");
    const first = await runPostTranscribeStageBPreview(segments, localBridge, hooks());
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(first).toMatchObject({ changes: [], stepError: "智能改稿服务返回异常（HTTP 503）" });

    invoke.mockReset();
    invoke.mockResolvedValueOnce(reply([{ uid: "u0", text: "句0。", evidence: { type: "punctuation", ref: "" } }])).mockRejectedValueOnce("超时").mockResolvedValueOnce(reply([]));
    const later = await runPostTranscribeStageBPreview(segments, localBridge, hooks());
    expect(invoke).toHaveBeenCalledTimes(3);
    expect(later).toMatchObject({ stepError: "超时" });
    expect(later!.changes.map((c) => c.uid)).toEqual(["u0"]);
  });

  test("a run cancelled during a batch ignores its reply", async () => {
    let current = true;
    invoke.mockImplementationOnce(async () => {
      current = false;
      return reply([{ uid: "u0", text: "改", evidence: { type: "rule", ref: "" } }]);
    });
    expect(await runPostTranscribeStageBPreview([seg(0, "原")], cloudBridge, hooks(() => current))).toBeUndefined();
  });

  test("every segment with text frozen: no request, an empty result", async () => {
    const h = hooks();
    const result = await runPostTranscribeStageBPreview([seg(0, "冻结", { frozen: true })], cloudBridge, h);
    expect(invoke).not.toHaveBeenCalled();
    expect(result!.changes).toEqual([]);
    expect(stageBLoadingProgress(0, 0)).toEqual({ batch: 1, steps: 1, percent: 0 });
  });
});

describe("texts", () => {
  test.each([
    [{ parseMalformed: 0, unchanged: 0, invalid: 0, ungrounded: 0, evidenceMismatch: 0, llmHomophone: 0 }, 0, undefined],
    [{ parseMalformed: 0, unchanged: 3, invalid: 0, ungrounded: 0, evidenceMismatch: 0, llmHomophone: 0 }, 0, "3 条 LLM 返回但未改动正文，未计入忽略。"],
    [{ parseMalformed: 1, unchanged: 0, invalid: 2, ungrounded: 0, evidenceMismatch: 4, llmHomophone: 5 }, 7, "5 条同音推测已列入候选（无词表依据，请自行核对）；JSON 结构不完整 1 条；字段无效 2 条；依据与改动不符 4 条。其余已忽略。"],
    [{ parseMalformed: 0, unchanged: 0, invalid: 0, ungrounded: 0, evidenceMismatch: 0, llmHomophone: 2 }, 0, "2 条同音推测已列入候选（无词表依据，请自行核对）。"],
  ])("drop summary %j", (stats, ignored, detail) => {
    expect(describeStageBDropSummary(stats)).toEqual({ ignored, detail });
  });

  test("evidence counts by change kind; errors are worded as 智能改稿", () => {
    const ev = [
      { type: "Punctuation", ref: "补标点" },
      { type: "homophone", ref: "" },
      { type: "custom", ref: " x " },
    ];
    expect(summarizeStageBEvidence("你好", "你好！", ev)).toBe("标点 · 补标点");
    expect(summarizeStageBEvidence("你好", "您好", ev)).toBe("同音推测；custom · x");
    expect(mapPostTranscribeStageBProofreadError("词表校对返回格式无法解析。")).toBe("智能改稿返回格式无法解析。");
    expect(mapPostTranscribeStageBProofreadError("智能改稿请求已取消。自动标点")).toBe("智能改稿请求已取消。自动标点");
    expect(stageBPackTruncationHint({})).toBe("词表或纠错规则条目过多，本次请求仅携带部分 Pack 上下文。若改字候选偏少，可先完成「规则纠错」或精简热词与记忆。");
    expect(stageBLoadingProgress(1, 3)).toEqual({ batch: 2, steps: 3, percent: 33 });
    expect(stageBLoadingProgress(3, 3)).toEqual({ batch: 3, steps: 3, percent: 100 });
  });
});

describe("the gate", () => {
  const input = { fileOpen: true, segments: [seg(0, "有字")], transcribePreviewActive: false };
  test("reasons in order", async () => {
    expect(resolveStageBBlockReason({ ...input, transcribePreviewActive: true })).toBe("转写预览中，请等待完成或停止转写。");
    expect(resolveStageBBlockReason({ ...input, fileOpen: false })).toBe("请先打开一个文件");
    expect(resolveStageBBlockReason({ ...input, segments: [seg(0, "  ")] })).toBe("当前文件没有语段正文，无法智能改稿。");
    expect(resolveStageBBlockReason(input)).toBe("请在「环境 → LLM 配置」选择厂商并保存 API 密钥。");
    persistLlmRuntimeConfig({ providerId: "kimi", baseUrl: "", model: "", apiKeyId: "default" });
    expect(resolveStageBBlockReason(input)).toBe("请在「环境 → LLM 配置」完成探测后再使用智能改稿。");
    markLlmConnectionVerified();
    expect(resolveStageBBlockReason(input)).toBeUndefined();
    invoke.mockResolvedValueOnce(false);
    expect(await ensureStageBLlmActionReady(input)).toBe("本地未找到密钥，请在「环境 → LLM 配置」重新保存。");
    invoke.mockRejectedValueOnce(new Error("x"));
    expect(await ensureStageBLlmActionReady(input)).toBe("无法读取密钥，请在「环境 → LLM 配置」重新保存。");
    invoke.mockResolvedValueOnce(true);
    expect(await ensureStageBLlmActionReady(input)).toBeUndefined();
  });

  test("a local server must be detected ready and verified", () => {
    persistLlmRuntimeConfig({ providerId: "ollama", baseUrl: "", model: "" }, { clearApiKeyId: true });
    expect(resolveStageBBlockReason(input)).toBe("请在「环境 → LLM 配置」探测连接。");
    llmEnvRuntimeStore.setState({ ollamaDetect: { reachable: false, modelCount: 0, hasQwen257b: false, message: "Ollama 未启动" } });
    expect(resolveStageBBlockReason(input)).toBe("Ollama 未启动");
    llmEnvRuntimeStore.setState({ ollamaDetect: { reachable: true, modelCount: 1, hasQwen257b: true, message: "" } });
    markLlmConnectionVerified();
    expect(resolveStageBBlockReason(input)).toBeUndefined();
  });
});
