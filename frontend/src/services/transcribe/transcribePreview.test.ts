import { describe, expect, test } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import {
  estimateTranscribeRemainingSecs,
  formatApproxRemainingMinutes,
  mergeTranscribeStatusSegments,
  parseTranscribeProgress,
  emptyTranscriptListText,
  transcribeBusyCopy,
  transcribeDeterminateFraction,
} from "./transcribePreview";

const row = (i: number, extra: Record<string, unknown> = {}) => ({ start_sec: i, end_sec: i + 1, text: `句${i}`, ...extra });

describe("preview rows", () => {
  test("totals 2, 2, 5 over a cumulative list give five rows numbered in order", () => {
    const applied = { count: 0 };
    const rows = [0, 1, 2, 3, 4].map((i) => row(i));
    let list: SegmentDto[] = [];
    const sizes = [2, 2, 5].map((total) => {
      list = mergeTranscribeStatusSegments(list, { phase: "running", segments_total: total, segments_delta: rows.slice(0, total) }, applied);
      return list.length;
    });
    expect(sizes).toEqual([2, 2, 5]);
    expect(list.map((s) => [s.idx, s.text, s.kind])).toEqual([0, 1, 2, 3, 4].map((i) => [i, `句${i}`, "speech"]));
    expect(new Set(list.map((s) => s.uid)).size).toBe(5);
    expect(list.every((s) => s.uid?.startsWith("preview-"))).toBe(true);
  });

  test("a row without an end is skipped but counted; a total below the rows caps them", () => {
    const applied = { count: 0 };
    const first = mergeTranscribeStatusSegments([], { segments_total: 2, segments_delta: [row(0), { start_sec: 1, text: "无终点" }, row(2)] }, applied);
    expect(first.map((s) => s.text)).toEqual(["句0"]);
    expect(applied.count).toBe(2);
    const second = mergeTranscribeStatusSegments(first, { segments_total: 3, segments_delta: [row(0), { start_sec: 1 }, row(2, { kind: "placeholder", detail: " ", low_confidence: 1 })] }, applied);
    expect(second.map((s) => [s.idx, s.text, s.kind, s.detail, s.low_confidence])).toEqual([
      [0, "句0", "speech", null, false],
      [1, "句2", "placeholder", null, false],
    ]);
  });

  test("progress needs windows or segments", () => {
    expect(parseTranscribeProgress({ window_count: 0, segments_total: 0 })).toBeNull();
    expect(parseTranscribeProgress({ phase: "running" })).toBeNull();
    expect(parseTranscribeProgress({ window_index: 1, window_count: 3 })).toEqual({ windowIndex: 1, windowCount: 3, segmentsTotal: 0 });
  });
});

describe("remaining time", () => {
  test.each([
    [3, 4, 90, 30, "约剩余不到 1 分钟"],
    [1, 2, 600, 600, "约剩余 8–13 分钟"],
    [1, 25, 100, undefined, undefined],
    [1, 1, 100, undefined, undefined],
    [0, 4, 100, undefined, undefined],
  ])("window %i of %i after %i s", (index, count, elapsed, secs, label) => {
    expect(estimateTranscribeRemainingSecs(index, count, elapsed)).toBe(secs);
    expect(formatApproxRemainingMinutes(estimateTranscribeRemainingSecs(index, count, elapsed))).toBe(label);
  });

  test("fractions", () => {
    expect(transcribeDeterminateFraction(1, 1)).toBeUndefined();
    expect(transcribeDeterminateFraction(0, 4)).toBe(0);
    expect(transcribeDeterminateFraction(6, 4)).toBe(1);
  });
});

describe("card texts of a local run", () => {
  // Only audio longer than one engine window (30 s) is said to be cut into parts.
  test.each([
    [null, 95, { title: "本机转写中", lead: "语段将逐步出现在列表", detail: "长音频分段识别" }],
    [null, 17, { title: "本机转写中", lead: "语段将逐步出现在列表", detail: "完成后自动保存" }],
    [null, undefined, { title: "本机转写中", lead: "语段将逐步出现在列表", detail: "完成后自动保存" }],
    [{ windowIndex: 0, windowCount: 1, segmentsTotal: 3 }, 17, { title: "本机转写预览中", lead: "已出 3 条语段", detail: "完成后自动保存" }],
    [{ windowIndex: 1, windowCount: 2, segmentsTotal: 4 }, 95, { title: "本机转写中", lead: "第 1/2 段", detail: "已出 4 条语段 · 约剩余 8–13 分钟", progressValue: 0.5 }],
  ])("%j of %s s", (progress, duration, copy) => expect(transcribeBusyCopy("local", progress, 600, duration)).toEqual(copy));

  test.each([
    [true, "正在转写：语段识别出来后会逐条出现在这里。"],
    [false, "尚未有语段：请先点击「自动转录」。"],
  ])("an empty list while a run is going (%s) says %s", (transcribing, text) => expect(emptyTranscriptListText(transcribing)).toBe(text));
});
