import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { CorrectionRuleRow } from "../../../ipc/correctionApi";
import { buildParagraphsFromBreaks, coalesceExportParagraphBreaks } from "../../exchange/exportParagraphs";
import { persistLlmRuntimeConfig } from "../llmRuntimeStorage";
import { applyStableRulesToPolishLines } from "./exportPolishFinalize";
import { clampExportPolishLinesToEligible, graphemeEditDistance, lineEligibleForExportTrack, reconcileLlmPolishLines } from "./exportPolishPipeline";
import { useExportPolishProgress } from "../../../controllers/useExportPolishProgress";
import { exportPolishBatchLabel, parseExportPolishProgress } from "./exportPolishProgress";
import {
  assessExportPolishReadiness,
  buildExportPolishGlossaryHints,
  buildExportPolishRuleHints,
  exportWantsLlmPolish,
  fetchExportPolishResult,
  fingerprintExportPolishSegments,
  joinSegmentTextsForExportPolish,
  resolveExportPolishBlockReason,
  resolveExportPolishForDelivery,
} from "./exportPolishRequest";

const invoke = vi.hoisted(() => vi.fn());
const listen = vi.hoisted(() => vi.fn());
vi.mock("../../../ipc/core", () => ({ invoke, listen }));
vi.mock("../../../ipc/runtime", () => ({ isShellRuntime: () => true }));

beforeEach(() => {
  localStorage.clear();
  invoke.mockReset();
  listen.mockReset();
});

const segs = (...texts: string[]) => texts.map((text) => ({ text }));
const rule = (wrong: string, right: string, acceptedAsRule = false): CorrectionRuleRow => ({ wrong, right, hitCount: 3, acceptedAsRule });

describe("reconciliation", () => {
  const S = ["今天天气很好", "我们去公园", "然后回家吃饭"];
  test.each([
    ["no segment lines", [], ["x"], []],
    ["no model lines: the segment lines", S, [], S],
    ["as many lines: the model lines", S, ["甲", "乙", "丙"], ["甲", "乙", "丙"]],
    ["two lines more: the last three joined into the last", S, ["今天天气很好。", "我们去公园，", "然后", "回家", "吃饭。"], ["今天天气很好。", "我们去公园，", "然后回家吃饭。"]],
    ["one line fewer, the middle missing: the unmatched segment keeps its text", S, ["今天天气很好。", "然后回家吃饭。"], ["今天天气很好。", "我们去公园", "然后回家吃饭。"]],
    ["one line fewer, the last missing", S, ["今天天气很好。", "我们去公园。"], ["今天天气很好。", "我们去公园。", "然后回家吃饭"]],
    ["two segments merged by the model", S, ["今天天气很好，我们去公园。", "然后回家吃饭。"], ["今天天气很好，我们去公园。", "我们去公园", "然后回家吃饭。"]],
  ])("%s", (_name, segmentLines, modelLines, expected) => {
    const out = reconcileLlmPolishLines(segmentLines, modelLines);
    expect(out).toEqual(expected);
    expect(out).toHaveLength(segmentLines.length);
  });

  test("a merged tail is cut to 8000 graphemes", () => {
    const out = reconcileLlmPolishLines(["a", "b"], ["a", "字".repeat(5000), "字".repeat(5000)]);
    expect(Array.from(out[1])).toHaveLength(8000);
  });
});

describe("small-edit clamp", () => {
  test.each([
    ["punctuation only", "我们今天开会", "我们今天，开会。", true],
    ["one character", "我们今天开会讨论预算问题", "我们今天开会讨论预算问提", true],
    ["half the sentence rewritten", "我们今天开会讨论预算问题", "明天大家一起去吃火锅庆祝", false],
    ["four edits in a short line", "甲乙丙丁戊", "子丑寅卯戊", true],
    ["five edits in a short line", "甲乙丙丁戊", "子丑寅卯辰", false],
    ["12 % of a long line", "字".repeat(100), "字".repeat(88) + "词".repeat(12), true],
    ["13 % of a long line", "字".repeat(100), "字".repeat(87) + "词".repeat(13), false],
  ])("%s → %s", (_name, before, after, eligible) => {
    expect(lineEligibleForExportTrack(before, after)).toBe(eligible);
  });

  test("ineligible lines fall back to the segment; lines beyond the model keep the segment", () => {
    expect(clampExportPolishLinesToEligible(["我们今天开会讨论预算问题", "好的", "第三行"], ["明天大家一起去吃火锅庆祝", "好的。"])).toEqual(["我们今天开会讨论预算问题", "好的。", "第三行"]);
    expect(graphemeEditDistance("", "abc")).toBe(3);
    expect(graphemeEditDistance("kitten", "sitting")).toBe(3);
  });
});

describe("stable rules after the model", () => {
  test("the first 32 occurrences are replaced and the rest of the line stays", () => {
    const line = "阿里吧".repeat(40) + "尾";
    const [out] = applyStableRulesToPolishLines([line], [rule("阿里吧", "阿里巴巴")]);
    expect(out).toBe("阿里巴巴".repeat(32) + "阿里吧".repeat(8) + "尾");
  });

  test("longest wrong form first; a single-character rule only when accepted", () => {
    const rules = [rule("的", "地"), rule("机器学", "机器学习"), rule("机器学习法", "机器学习方法")];
    expect(applyStableRulesToPolishLines(["机器学习法的"], rules)).toEqual(["机器学习方法的"]);
    expect(applyStableRulesToPolishLines(["好的"], [rule("的", "地", true)])).toEqual(["好地"]);
    expect(applyStableRulesToPolishLines(["x"], [rule(" ", "y"), rule("x", "x")])).toEqual(["x"]);
    // A wrong form inside its own right form: text that is already right stays right.
    expect(applyStableRulesToPolishLines(["机器学习和机器学"], [rule("机器学", "机器学习")])).toEqual(["机器学习和机器学习"]);
  });
});

describe("paragraphs", () => {
  test("semantic breaks after short paragraphs are dropped; long paragraphs are capped", () => {
    const lines = ["字".repeat(50), "短", "字".repeat(200), "字".repeat(200)];
    expect(coalesceExportParagraphBreaks(lines, [0, 1, 9, -1])).toEqual([0, 2]);
    expect(buildParagraphsFromBreaks(lines, [0, 2])).toEqual(["字".repeat(50), "短" + "字".repeat(200), "字".repeat(200)]);
    expect(buildParagraphsFromBreaks(["  ", " "], [0])).toEqual(["   "]);
    expect(coalesceExportParagraphBreaks(["only"], [0])).toEqual([]);
  });
});

describe("the request", () => {
  test.each([
    ["clean", false, true],
    ["lecture", true, true],
    ["lecture", false, false],
    ["verbatim", true, false],
  ])("mode %s with choice %s wants polish: %s", (mode, choice, wanted) => {
    expect(exportWantsLlmPolish(mode, choice)).toBe(wanted);
  });

  test("block reasons: no text, the local and the overall size limits, no bridge", () => {
    expect(resolveExportPolishBlockReason(segs(" ", ""))).toBe("当前没有可导出的正文。");
    expect(resolveExportPolishBlockReason(segs("字"), " 先探测 ")).toBe("先探测");
    expect(resolveExportPolishBlockReason(segs("字"))).toBe("请在「环境 → LLM 配置」选择厂商并保存 API 密钥。");
    persistLlmRuntimeConfig({ providerId: "deepseek", baseUrl: "", model: "", apiKeyId: "default" });
    const fiftyThousand = segs("字".repeat(25_000), "字".repeat(25_000));
    expect(resolveExportPolishBlockReason(fiftyThousand)).toBeUndefined();
    expect(resolveExportPolishBlockReason(segs("字".repeat(120_001)))).toBe("正文过长（超过 12 万字），请先删减语段或取消大模型润色。");
    persistLlmRuntimeConfig({ providerId: "ollama", baseUrl: "", model: "" }, { clearApiKeyId: true });
    expect(resolveExportPolishBlockReason(fiftyThousand)).toBe("本机 LLM 润色建议单次不超过约 4 万字；请删减语段、分批导出，或改用云端模型。");
    // Code points, not UTF-16 units: 30,000 astral characters are 30,000 long.
    expect(resolveExportPolishBlockReason(segs("😀".repeat(30_000)))).toBeUndefined();
    expect(assessExportPolishReadiness(segs(""), "verbatim", false)).toEqual({ canExport: true, blockReason: undefined });
    expect(assessExportPolishReadiness(segs(""), "clean", false)).toEqual({ canExport: false, blockReason: "当前没有可导出的正文。" });
  });

  test("hints: rules in received order with the single-character note, glossary unique and sorted", () => {
    expect(buildExportPolishRuleHints([rule(" 甲乙 ", "丙丁"), rule("的", "地"), rule("x", "x")])).toBe("- 「甲乙」→「丙丁」\n- 「的」→「地」（单字，须在对应行替换）");
    expect(buildExportPolishRuleHints(Array.from({ length: 60 }, (_, i) => rule(`w${i}`, `r${i}`)))!.split("\n")).toHaveLength(48);
    expect(buildExportPolishGlossaryHints(["b", " a ", "b", "", "B"])).toBe("- B\n- a\n- b");
    expect(buildExportPolishRuleHints([])).toBeUndefined();
  });

  test("fingerprint over the LF-joined trimmed lines", () => {
    expect(fingerprintExportPolishSegments(segs(" a ", "", "b"))).toBe(fingerprintExportPolishSegments(segs("a", "b")));
    let h = 5381;
    for (const c of "a\nb") h = (Math.imul(h, 33) ^ c.charCodeAt(0)) >>> 0;
    expect(fingerprintExportPolishSegments(segs(" a ", "", "b"))).toBe(`p2:2:3:${h.toString(16)}`);
    expect(joinSegmentTextsForExportPolish(segs(" a ", "", "b\nc"))).toBe("a\u001eb\nc");
  });

  test("fetching builds the request, reconciles, clamps, applies the rules and ties the result to the segments", async () => {
    persistLlmRuntimeConfig({ providerId: "deepseek", baseUrl: "", model: "", apiKeyId: "default" });
    const segments = segs("今天我们讨论机器学", "这是第二段内容很长很长很长很长很长很长很长很长很长很长很长很长很长很长", "尾");
    invoke.mockImplementation(async (command: string, args: { req: Record<string, unknown> }) => {
      if (command === "correction_stable_rules_list") return [{ wrong: "机器学", right: "机器学习", hitCount: 2, acceptedAsRule: false }];
      if (command === "glossary_list") return [{ id: 1, term: "机器学习", note: "", aliases: "", domain: "", hotwordEnabled: true, createdAtMs: 0, updatedAtMs: 0 }];
      if (command === "postprocess_export_polish") {
        expect(args.req).toMatchObject({
          task: "export_polish",
          body: segments.map((s) => s.text).join("\u001e"),
          lineCount: 3,
          ruleHints: "- 「机器学」→「机器学习」",
          glossaryHints: "- 机器学习",
          runtime: { provider: "DeepSeek", apiKeyId: "default" },
        });
        expect(args.req).not.toHaveProperty("requestId");
        return { punctLines: ["今天我们讨论机器学。", "完全不同的改写内容", "尾。"], breakAfterLine: [0], provider: "DeepSeek", latencyMs: 3 };
      }
      throw new Error(`unexpected ${command}`);
    });
    const result = await fetchExportPolishResult(segments);
    expect(result.correctedLines).toEqual(["今天我们讨论机器学习。", segments[1].text, "尾。"]);
    expect(result.paragraphs.join("")).toBe(result.correctedLines.join(""));
    expect(resolveExportPolishForDelivery(segments, result)).toBe(result);
    const edited = [...segments.slice(0, 2), { text: "尾巴" }];
    expect(() => resolveExportPolishForDelivery(edited, result)).toThrow("润色结果与当前语段不一致，请重试导出。");
    expect(() => resolveExportPolishForDelivery(segments, { ...result, paragraphs: ["别的"] })).toThrow("润色段落与语段行正文不一致（1 段 / 3 行），请重试导出。");
  });

  test("fetch failures: block reason, empty lines", async () => {
    await expect(fetchExportPolishResult(segs("a"))).rejects.toThrow("请在「环境 → LLM 配置」选择厂商并保存 API 密钥。");
    persistLlmRuntimeConfig({ providerId: "deepseek", baseUrl: "", model: "", apiKeyId: "default" });
    invoke.mockImplementation(async (command: string) => (command === "postprocess_export_polish" ? { punctLines: [], breakAfterLine: [], provider: "", latencyMs: 0 } : []));
    await expect(fetchExportPolishResult(segs("a"))).rejects.toThrow("模型未返回 lines（标点行），请重试。");
  });
});

describe("progress", () => {
  test.each([
    [{ batch: 1, total: 3 }, { batch: 1, total: 3 }],
    [{ batch: 0, total: 3 }, null],
    [{ batch: "1", total: 3 }, null],
    [{ batch: 2, total: Number.NaN }, null],
    [null, null],
  ])("payload %j → %j", (payload, expected) => {
    expect(parseExportPolishProgress(payload)).toEqual(expected);
  });

  test("the batch label shows only for more than one batch", () => {
    expect(exportPolishBatchLabel({ batch: 2, total: 3 })).toBe("批次 2 / 3");
    expect(exportPolishBatchLabel({ batch: 1, total: 1 })).toBeUndefined();
    expect(exportPolishBatchLabel(null)).toBeUndefined();
  });

  test("keeps the last valid event while active, resets when inactive, unsubscribes at the end", async () => {
    let handler: (e: { event: string; payload: unknown }) => void = () => undefined;
    const stop = vi.fn(async () => undefined);
    listen.mockImplementation(async (_name: string, h: typeof handler) => {
      handler = h;
      return stop;
    });
    const { result, rerender } = renderHook(({ active }) => useExportPolishProgress(active), { initialProps: { active: true } });
    await act(async () => undefined);
    expect(listen).toHaveBeenCalledWith("export-polish-progress", expect.any(Function));
    act(() => handler({ event: "export-polish-progress", payload: { batch: 2, total: 4 } }));
    act(() => handler({ event: "export-polish-progress", payload: { batch: 0, total: 4 } }));
    expect(result.current).toEqual({ batch: 2, total: 4 });
    rerender({ active: false });
    expect(result.current).toBeNull();
    expect(stop).toHaveBeenCalled();
  });
});
