import { describe, expect, test } from "vitest";
import type { EditLogEntryDto } from "../../ipc/projectTypes";
import {
  buildDeliveryExportAppendixLines,
  buildDocxExportLayoutOptions,
  buildDocxExportMetaLine,
  formatDocxFooterTranscribedDay,
  planDeliveryDocxExport,
  type DeliveryDocxPlanInput,
} from "./deliveryDocxPlan";
import { mergeExportPolishBreaksWithBlockBoundaries, resolveDocxDeliveryTimeBlocks, resolvePolishParagraphCountsPerBlock } from "./deliveryTimeBlocks";
import { fingerprintExportPolishSegments } from "../llm/exportPolish/exportPolishRequest";
import { resolveExportPolishForDelivery, type ExportPolishResult } from "./exportPolishModes";

type Seg = { idx: number; start_sec: number; end_sec: number; text: string; frozen?: boolean };
const seg = (idx: number, start: number, end: number, text = `句${idx}`, frozen = false): Seg => ({ idx, start_sec: start, end_sec: end, text, frozen });

describe("delivery time blocks", () => {
  test("frozen segments split blocks; empty rows are skipped; times may come in either order", () => {
    const segments = [seg(3, 9, 8), seg(0, 1, 2), seg(1, 2, 3, "  "), seg(2, 3, 4, "冻", true), seg(4, Number.NaN, 12), seg(5, 20, 21, "冻", true), seg(6, Number.NaN, Number.NaN)];
    expect(resolveDocxDeliveryTimeBlocks(segments)).toEqual([
      { startSec: 1, endSec: 2, segmentCount: 1 },
      { startSec: 8, endSec: 12, segmentCount: 2 },
    ]);
  });

  test("block boundaries add paragraph breaks, kept in range and sorted", () => {
    const blocks = [
      { startSec: 0, endSec: 1, segmentCount: 2 },
      { startSec: 2, endSec: 3, segmentCount: 3 },
      { startSec: 4, endSec: 5, segmentCount: 1 },
    ];
    expect(mergeExportPolishBreaksWithBlockBoundaries(6, [3, 4, 5, -1, 3], blocks)).toEqual([1, 3, 4]);
    expect(mergeExportPolishBreaksWithBlockBoundaries(6, [2], blocks.slice(0, 1))).toEqual([2]);
    expect(resolvePolishParagraphCountsPerBlock(4, 6, [1, 3, 4], blocks)).toEqual([1, 2, 1]);
    expect(resolvePolishParagraphCountsPerBlock(3, 5, [1, 3], blocks)).toEqual([3]);
    expect(resolvePolishParagraphCountsPerBlock(0, 6, [], blocks)).toEqual([0]);
  });
});

describe("layout options", () => {
  const project = { narrator: " 张三 ", recorded_at: "", location: "北京", subject: undefined, transcriber: " 李四 " };
  const all = [seg(0, 0, 1), seg(1, 1, 2, ""), seg(2, 2, 3), seg(3, 3, 4, "冻", true), seg(4, 5, 6)];
  const base = { allSegments: all, polishParagraphCountsPerBlock: null, label: "访谈", audioPath: "projects/p/f.wav", project, includeProjectMetadata: false, now: new Date(2026, 2, 5, 23, 59) };

  test("lecture without polish counts each block's segments; verbatim sends no blocks", () => {
    expect(buildDocxExportLayoutOptions({ ...base, mode: "lecture" })).toEqual({
      deliveryTimeBlocks: [
        { startSec: 0, endSec: 3, unitCount: 2 },
        { startSec: 5, endSec: 6, unitCount: 1 },
      ],
      recordingFileName: "访谈.wav",
      footerTranscriberName: "李四",
      footerTranscribedAt: "2026-03-05",
    });
    expect(buildDocxExportLayoutOptions({ ...base, mode: "verbatim" }).deliveryTimeBlocks).toBeNull();
  });

  test("polished paragraph counts replace segment counts, and must match the blocks", () => {
    expect(buildDocxExportLayoutOptions({ ...base, mode: "clean", polishParagraphCountsPerBlock: [1, 1] }).deliveryTimeBlocks?.map((b) => b.unitCount)).toEqual([1, 1]);
    expect(buildDocxExportLayoutOptions({ ...base, mode: "clean", polishParagraphCountsPerBlock: [2] }).deliveryTimeBlocks).toBeNull();
  });

  test("the cover names the transcriber when metadata goes in", () => {
    expect(buildDocxExportLayoutOptions({ ...base, mode: "lecture", includeProjectMetadata: true }).footerTranscriberName).toBeNull();
    expect(buildDocxExportLayoutOptions({ ...base, mode: "lecture", project: {} }).footerTranscriberName).toBe("");
    expect(buildDocxExportMetaLine(project, true)).toBe("讲述人：张三\n地点：北京\n转录人：李四");
    expect(buildDocxExportMetaLine(project, false)).toBe("");
    expect(formatDocxFooterTranscribedDay(new Date(2026, 0, 2))).toBe("2026-01-02");
  });
});

const row = (id: number, kind: string, detail: object | string, atMs = 1_700_000_000_000): EditLogEntryDto => ({
  id,
  project_id: "p1",
  at_ms: atMs,
  kind,
  detail: typeof detail === "string" ? detail : JSON.stringify(detail),
  has_snapshot: false,
});

describe("revision appendix", () => {
  test("only this file's rows, without imports, with indented detail lines", () => {
    const rows = [
      row(1, "save_segments", { file_id: "f1", summary: "保存一次", text_changes: [{ segment_idx: 0, before: "甲", after: "乙" }] }),
      row(2, "save_segments", { file_id: "f2", summary: "别的文件" }),
      row(3, "project_import", { file_id: "f1", summary: "导入" }),
      row(4, "save_segments", "not json"),
    ];
    const lines = buildDeliveryExportAppendixLines(rows, "f1");
    expect(lines).toHaveLength(2);
    expect(lines[0]).toMatch(/ · 保存一次$/);
    expect(lines[1]).toBe("  语段 1：「甲」→「乙」");
    expect(buildDeliveryExportAppendixLines(rows, null)).toEqual([]);
  });

  test("rows stop at 90 lines and the list at 120", () => {
    const changes = Array.from({ length: 6 }, (_, i) => ({ segment_idx: i, before: "a", after: "b" }));
    const rows = Array.from({ length: 40 }, (_, i) => row(i, "save_segments", { file_id: "f1", summary: `第${i}次`, text_changes: changes }));
    const lines = buildDeliveryExportAppendixLines(rows, "f1");
    // Six lines per row: 15 rows reach 90 lines.
    expect(lines).toHaveLength(90);
    const many = Array.from({ length: 200 }, (_, i) => ({ segment_idx: i, before: "a", after: "b" }));
    const big = buildDeliveryExportAppendixLines([row(1, "x", { file_id: "f1", text_changes: many, correction_pairs: many })], "f1");
    expect(big.length).toBeLessThanOrEqual(120);
  });
});

describe("planning a delivery export", () => {
  const segments = [{ idx: 0, text: "甲，" }, { idx: 1, text: "乙" }];
  const result: ExportPolishResult = { paragraphs: ["甲。乙"], correctedLines: ["甲。", "乙"], breakAfterLine: [], segmentsFingerprint: fingerprintExportPolishSegments(segments) };
  const input = (over: Partial<DeliveryDocxPlanInput>): DeliveryDocxPlanInput => ({
    request: { mode: "lecture", includeRevisionAppendix: false },
    segments,
    editLogRows: [],
    fileId: "f1",
    exportMetaLine: "",
    polishReadiness: { canExport: true, blockReason: undefined },
    resolveForDelivery: resolveExportPolishForDelivery,
    llmModelName: " qwen ",
    ...over,
  });

  test.each([
    ["clean without polish", { request: { mode: "clean" as const, includeRevisionAppendix: false }, polishReadiness: { canExport: false, blockReason: undefined } }, "大模型润色不可用。"],
    ["polish not ready", { request: { mode: "lecture" as const, includeRevisionAppendix: false, llmPolish: true }, polishReadiness: { canExport: false, blockReason: " 正文过长 " } }, "正文过长"],
    ["polish without a result", { request: { mode: "clean" as const, includeRevisionAppendix: false } }, "缺少润色结果，请重试导出。"],
    [
      "a result that no longer fits",
      { request: { mode: "clean" as const, includeRevisionAppendix: false, polishResult: { ...result, segmentsFingerprint: "stale" } } },
      "润色结果与当前语段不一致，请重试导出。",
    ],
    [
      "paragraphs that lose text",
      { request: { mode: "clean" as const, includeRevisionAppendix: false, polishResult: { ...result, paragraphs: ["别的"] } } },
      "润色段落与语段行正文不一致（1 段 / 2 行），请重试导出。",
    ],
  ])("%s fails", (_name, over, error) => {
    expect(planDeliveryDocxExport(input(over))).toEqual({ ok: false, error });
  });

  test("a plain lecture export sends no polish options", () => {
    const outcome = planDeliveryDocxExport(input({ request: { mode: "lecture", includeRevisionAppendix: true }, fileId: null }));
    expect(outcome).toEqual({
      ok: true,
      plan: {
        options: { exportMetaLine: "", appendixLines: [], polishedParagraphs: null, polishBeforeJoined: null, polishCorrectedLines: null, polishTrackChanges: false, polishTrackAuthor: null },
        polishedLines: null,
        breakAfterLine: [],
        editLogDetail: null,
      },
    });
  });

  test("a clean export carries the polish, its summary after the appendix and the edit-log detail", () => {
    const rows = [row(1, "save_segments", { file_id: "f1", summary: "保存" })];
    const outcome = planDeliveryDocxExport(input({ request: { mode: "clean", includeRevisionAppendix: true, polishResult: result }, editLogRows: rows }));
    if (!outcome.ok) throw new Error(outcome.error);
    const { options } = outcome.plan;
    expect(options.polishedParagraphs).toEqual(["甲。乙"]);
    expect(options.polishBeforeJoined).toBe("甲，\u001e乙");
    expect(options.polishCorrectedLines).toEqual(["甲。", "乙"]);
    expect(options.polishTrackChanges).toBe(true);
    expect(options.polishTrackAuthor).toBe("qwen");
    expect(options.appendixLines.slice(1, 4)).toEqual(["", "— 本次导出大模型润色 —", "语段 2 条 → 润色后 1 个自然段。"]);
    expect(outcome.plan.editLogDetail?.summary).toBe("导出大模型润色：2 条语段 → 1 个自然段");
  });
});
