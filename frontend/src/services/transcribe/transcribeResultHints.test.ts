import { afterEach, describe, expect, test } from "vitest";
import { lastAsrHealthResult } from "../asr/asrHealthResult";
import type { TranscribeTimelineSnapshot } from "../../ipc/projectTranscribeApi";
import type { SegmentDto } from "../../ipc/projectTypes";
import {
  buildTranscribeEmptyOutcomeDiag,
  countLowConfidenceSegments,
  countTranscribeCharacters,
  deriveTranscribeHints,
  formatTranscribeDiagSummary,
  formatTranscribeElapsedLabel,
  lowConfidencePreviewLine,
  lowConfidenceResultHint,
  measureTranscribeText,
  parseDominantSpanFilteredCount,
  resolveTranscribeResultPresentation,
  sanitizeSegmentsForMedia,
  shouldShowTranscribeEnvAction,
  transcribeFailureBannerTitle,
  transcribeFinishedMessage,
  transcribeResultNotes,
} from "./transcribeResultHints";

const seg = (text: string, start = 0, end = 1, kind: SegmentDto["kind"] = null): SegmentDto => ({
  uid: null,
  idx: 0,
  start_sec: start,
  end_sec: end,
  text,
  confidence: null,
  low_confidence: false,
  detail: null,
  kind,
  text_stage: "auto_transcribe",
  frozen: false,
});
const forty = Array.from({ length: 40 }, (_, i) => seg(`第${i}段`, i, i + 1));
const snap = (over: Partial<TranscribeTimelineSnapshot>): TranscribeTimelineSnapshot => ({
  schemaVersion: 1,
  fileId: "f",
  source: "local",
  startedAtMs: 1,
  outcome: "failed",
  transcribe_timeline: [],
  ...over,
});

describe("hint lines", () => {
  test.each([
    ["ffmpeg skip then windowed", "kerno-asr", ["funasr_skipped:ffmpeg not found", "transcribe_windowed:windows=3"], forty, ["ffmpeg", "固定时间窗"]],
    ["whole-track excludes windowed", "kerno-asr", ["funasr_whole_track_fallback", "transcribe_windowed"], forty, ["整轨单语段"]],
    ["skip without ffmpeg", "kerno-asr", ["funasr_skipped:no_model"], forty, ["已降级为 stub"]],
    ["stub engine, nothing recognised", "stub", [], [], ["stub（占位）"]],
    ["no segments from a real engine", "kerno-asr", [], [], ["未生成任何语段"]],
    ["blank texts", "kerno-asr", [], [seg("  ")], ["正文均为空"]],
    ["hot words and truncation in order", "kerno-asr", ["online_vocabulary_truncated_other", "hotword_param_unsupported"], forty, ["不支持热词", "因厂商上限已截断"]],
    ["an exact truncation wins", "x", ["online_vocabulary_truncated_deepgram_keywords", "online_vocabulary_truncated_other"], forty, ["50 个 keywords"]],
    ["placeholders removed", "x", ["segments_dominant_span_filtered:2"], forty, ["已自动移除 2 条整轨占位语段"]],
  ])("%s", (_name, engine, warnings, segments, expected) => {
    const hints = deriveTranscribeHints(engine, warnings, segments);
    expect(hints).toHaveLength(expected.length);
    expected.forEach((part, i) => expect(hints[i]).toContain(part));
  });

  describe("hints that can follow a run of this engine name what it reports about itself", () => {
    afterEach(() => lastAsrHealthResult.setState(null, true));
    const reportedBy = (engine: string | null, model: string | null) =>
      lastAsrHealthResult.setState(
        { health: "ok", detail: "", caps: { engine, model_label: model } as never, healthJson: {}, rootJson: {} },
        true,
      );
    test.each([
      ["blank texts", [], [seg("  ")], "PocketSphinx", "确认 PocketSphinx 已安装", "确认识别引擎已安装"],
      ["no segments", [], [], "PocketSphinx 英语模型（en-US）", "已选用 PocketSphinx 英语模型（en-US）并完成", "已选用语音模型并完成"],
      ["online terms unsupported", ["online_vocabulary_unsupported"], forty, "", "本机 ASR 不使用热词", "本机 ASR 不使用热词"],
      ["nothing recognised", ["funasr_no_sentence_segments"], [], "PocketSphinx", "中 PocketSphinx 是否就绪", "中识别引擎是否就绪"],
    ])("%s", (_name, warnings, segments, named, withName, generic) => {
      reportedBy("PocketSphinx", "PocketSphinx 英语模型（en-US）");
      const hint = deriveTranscribeHints("kerno-asr:pocketsphinx-en-us", warnings, segments).join("\n");
      expect(hint).toContain(withName);
      expect(hint).toContain(named);
      expect(hint).not.toMatch(/FunASR|Paraformer/);
      lastAsrHealthResult.setState(null, true);
      expect(deriveTranscribeHints("kerno-asr:pocketsphinx-en-us", warnings, segments).join("\n")).toContain(generic);
    });
  });

  test("correction hints name both words; a hint without an arrow adds nothing", () => {
    expect(deriveTranscribeHints("x", ["correction_rule_hint:在和->再和", "correction_rule_hint:无箭头"], forty)).toEqual([
      "检测到历史错词：建议将“在和”修正为“再和”。",
    ]);
  });

  test("the removed count takes the first positive decimal", () => {
    expect(parseDominantSpanFilteredCount(["segments_dominant_span_filtered:x", "segments_dominant_span_filtered:0", "segments_dominant_span_filtered:3"])).toBe(3);
    expect(parseDominantSpanFilteredCount([])).toBe(0);
  });
});

describe("result texts", () => {
  test.each([
    [59_600, "1 分钟"],
    [125_000, "2 分 5 秒"],
    [59_400, "59 秒"],
    [-5, "0 秒"],
  ])("%i ms reads %s", (ms, label) => expect(formatTranscribeElapsedLabel(ms)).toBe(label));

  const amountOf = (list: readonly SegmentDto[]) => measureTranscribeText(list);

  test("punctuation-only texts count no characters and give the warning presentation", () => {
    const list = [seg("，。！"), seg("　")];
    expect(countTranscribeCharacters(list)).toBe(0);
    expect(resolveTranscribeResultPresentation(list.length, amountOf(list), 3000)).toEqual({
      summary: "转写结束：语段正文均为空（用时 3 秒）",
      variant: "warning",
      showDeliveryModeAction: false,
      kind: "empty",
    });
    expect(resolveTranscribeResultPresentation(0, amountOf([]), 1000).summary).toBe("转写结束：未生成语段（用时 1 秒）");
  });

  test("a usable result groups the count, in characters for Chinese and in words for English", () => {
    expect(resolveTranscribeResultPresentation(40, { chars: 12345, words: 0, ideographic: true }, 125_000)).toEqual({
      summary: "转写完成：用时 2 分 5 秒，40 条语段，12,345 字",
      variant: "success",
      showDeliveryModeAction: true,
      kind: "finished",
    });
    const english = [seg("So we met at the old tree"), seg("by the village gate.")];
    expect(resolveTranscribeResultPresentation(2, amountOf(english), 14_000).summary).toBe("转写完成：用时 14 秒，2 条语段，11 词");
  });

  // Speech in a language the engine does not know comes back as look-alike words, most of them
  // marked low-confidence: the report must not read as a finished transcript.
  const low = (text: string) => ({ ...seg(text), low_confidence: true });
  test.each([
    ["four of five rows low", [low("you know"), low("on on wall"), low("the"), low("and so"), seg("hello there")], "doubtful"],
    ["half the rows low", [low("you know"), seg("hello there")], "finished"],
    ["a low placeholder does not count", [{ ...low("整轨"), kind: "placeholder" as const }, seg("hello")], "finished"],
  ] as const)("%s", (_name, list, kind) => {
    const count = countLowConfidenceSegments(list);
    const presentation = resolveTranscribeResultPresentation(list.length, amountOf(list), 14_000, count);
    expect(presentation.kind).toBe(kind);
    const hint = lowConfidenceResultHint(count);
    if (kind === "doubtful") {
      expect(presentation).toMatchObject({ variant: "warning", showDeliveryModeAction: false });
      expect(presentation.summary).toBe("转写结束，但多数语段置信度低：用时 14 秒，5 条语段，10 词");
      expect(hint).toBe("多数语段识别置信度低（4/5 条），已在列表中标出：请对照原声逐句核对。");
      expect(transcribeResultNotes([], list)).toEqual([hint]);
      expect(deriveTranscribeHints("kerno-asr", [], list)).toContain(hint);
      expect(lowConfidencePreviewLine(count)).toBe("已出语段多数置信度低（4/5 条）：请对照原声核对");
    } else {
      expect(presentation.summary.startsWith("转写完成：")).toBe(true);
      expect(transcribeResultNotes([], list)).toEqual([]);
      expect(lowConfidencePreviewLine(count)).toBeNull();
    }
  });

  test("the finishing toast says the engine took no hot words", () => {
    const notes = transcribeResultNotes(["hotword_param_unsupported"], [seg("hello")]);
    expect(notes).toEqual(["本机 ASR 不支持热词：本次术语未参与识别，专名可能需要手改。"]);
    expect(transcribeFinishedMessage("转写完成：用时 3 秒，1 条语段，1 词", notes)).toBe(
      "转写完成：用时 3 秒，1 条语段，1 词 · 本机 ASR 不支持热词：本次术语未参与识别，专名可能需要手改。",
    );
  });
});

describe("failure records", () => {
  test("an upload failure names its stage and offers the engine settings", () => {
    const diag = snap({ failedStage: "upload", errorCode: "sidecar_connect", windowCount: 4, suggestedAction: "重启侧车" });
    expect(transcribeFailureBannerTitle(diag)).toBe("转写失败（上传）");
    expect(shouldShowTranscribeEnvAction(diag)).toBe(true);
    expect(formatTranscribeDiagSummary(diag)).toEqual(["转写失败于「上传」阶段", "错误码：sidecar_connect", "分窗进度：第 4/4 窗", "重启侧车"]);
  });

  test("titles and env action for other records", () => {
    expect(transcribeFailureBannerTitle(snap({ failedStage: undefined }))).toBe("转写失败（未知阶段）");
    expect(transcribeFailureBannerTitle(snap({ outcome: "success" }))).toBe("转写提示");
    expect(shouldShowTranscribeEnvAction(snap({ failedStage: "save", errorCode: "db" }))).toBe(false);
    expect(formatTranscribeDiagSummary(snap({ outcome: "success", warnings: ["w"], windowIndex: 2, windowCount: 3 }))).toEqual([
      "转写已完成，但有提示需要留意",
      "分窗进度：第 2/3 窗",
    ]);
    expect(formatTranscribeDiagSummary(null)).toEqual([]);
  });

  test("the empty-outcome record keeps the base run and tells stub from a real engine", () => {
    const base = snap({ outcome: "success", jobId: "j1", startedAtMs: 5, endedAtMs: 9, windowIndex: 1, windowCount: 2, source: "local" });
    const real = buildTranscribeEmptyOutcomeDiag(base, "f2", "kerno-asr");
    expect(real).toMatchObject({ fileId: "f2", jobId: "j1", startedAtMs: 5, endedAtMs: 9, outcome: "failed", failedStage: "transcribe", errorCode: "transcribe_empty_output" });
    expect(transcribeFailureBannerTitle(real)).toBe("转写未产出结果");
    expect(formatTranscribeDiagSummary(real).slice(0, 2)).toEqual(["任务已结束，但未写入任何可用语段。", "错误码：transcribe_empty_output"]);
    const stub = buildTranscribeEmptyOutcomeDiag(null, "f3", "Stub-Engine");
    expect(stub.errorCode).toBe("transcribe_stub_no_output");
    expect(shouldShowTranscribeEnvAction(stub)).toBe(true);
  });
});

describe("media sanitising", () => {
  test("a whole-track placeholder beside speech is dropped; a single one stays", () => {
    const out = sanitizeSegmentsForMedia([seg("全文", 0, 100, "placeholder"), seg("一句", 1, 3, "speech")], 100);
    expect(out.removed).toBe(1);
    expect(out.segments.map((s) => [s.idx, s.text])).toEqual([[0, "一句"]]);
    expect(sanitizeSegmentsForMedia([seg("全文", 0, 100, "placeholder")], 100)).toMatchObject({ removed: 0, segments: [{ text: "全文" }] });
  });

  test("bounds are ordered, lengthened and clamped to the medium", () => {
    const out = sanitizeSegmentsForMedia([seg("a", 5.00049, 4), seg("b", 9.99, 12), seg("c", -1, -0.5)], 10, false);
    expect(out.segments.map((s) => [s.start_sec, s.end_sec])).toEqual([
      [4, 5],
      [9.99, 10],
      [0, 0.05],
    ]);
  });
});
