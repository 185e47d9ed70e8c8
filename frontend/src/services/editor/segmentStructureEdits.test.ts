import { describe, expect, it } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import { segmentFixture } from "../../test/fixtures";
import { describeCreateRangePolicyFailure, mergeListRange, resolveCreateRangeForPolicy, splitListAt, type CreateRangePolicy } from "./segmentStructureEdits";

const seg = (uid: string, start: number, end: number, extra: Partial<SegmentDto> = {}) => segmentFixture(uid, start, end, extra);

describe("list structure edits", () => {
  it("splits a six-character Chinese text at 2 s of 0–6 s into 2 + 4 characters with a fresh right half", () => {
    const edit = splitListAt([seg("a", 0, 6, { text: "一二三四五六", confidence: 0.8, annotation: "注" })], 0, 2)!;
    expect(edit.primaryIdx).toBe(1);
    expect(edit.list.map((s) => [s.idx, s.text, s.start_sec, s.end_sec])).toEqual([
      [0, "一二", 0, 2],
      [1, "三四五六", 2, 6],
    ]);
    expect(edit.list[1]).toMatchObject({ confidence: null, text_stage: "auto_transcribe", kind: "speech" });
    expect(edit.list[1].uid).not.toBe("a");
    expect(splitListAt([seg("a", 0, 6)], 0, 0.01)).toBeNull();
  });

  it.each([
    ["a space after the cut", "a tasty build for a mouthful", 7, ["a tasty", "build for a mouthful"]],
    ["spaces on both sides of the cut", "前半句  后半句", 4, ["前半句", "后半句"]],
    ["no space at the cut", "一二三四五六", 3, ["一二三", "四五六"]],
  ])("a split trims the white space at the cut on both sides: %s", (_name, text, cutSec, halves) => {
    // One second per character: the cut falls at the character of that second.
    const edit = splitListAt([seg("a", 0, text.length, { text })], 0, cutSec)!;
    expect(edit.list.map((s) => s.text)).toEqual(halves);
  });

  it.each([
    ["中文。 ", " 后文", "中文。后文"],
    ["hello ", " world", "hello world"],
    ["", "only", "only"],
  ])("joins %j and %j as %j", (a, b, joined) => {
    expect(mergeListRange([seg("a", 0, 1, { text: a }), seg("b", 1, 2, { text: b })], 0, 1).list[0].text).toBe(joined);
  });

  it("merges a range into the first record: outer bounds, lowest confidence, joined notes and details", () => {
    const list = [
      seg("a", 0, 1, { text: "一", confidence: 0.9, annotation: "a", detail: "x" }),
      seg("b", 1, 2, { text: "二", confidence: 0.6, annotation: "b", low_confidence: true }),
      seg("c", 2, 3, { text: "三", confidence: null, detail: "z" }),
      seg("d", 3, 4, { text: "四" }),
    ];
    const { list: out, primaryIdx } = mergeListRange(list, 0, 2);
    expect(primaryIdx).toBe(0);
    expect(out.map((s) => s.uid)).toEqual(["a", "d"]);
    expect(out[0]).toMatchObject({ text: "一二三", start_sec: 0, end_sec: 3, confidence: 0.6, low_confidence: true, annotation: "a\n\n---\n\nb", detail: "x / z" });
    expect(out[1].idx).toBe(1);
  });
});

describe("fitting a drawn range", () => {
  const list = [seg("a", 3, 5), seg("b", 8, 9)];
  it.each<[number, number, CreateRangePolicy, { startSec: number; endSec: number } | null]>([
    [4.8, 7, "trim", { startSec: 5, endSec: 7 }],
    [2, 3.2, "trim", { startSec: 2, endSec: 3 }],
    [3.5, 4.5, "trim", null],
    [5.02, 7.99, "trim", { startSec: 5.02, endSec: 7.99 }],
    [4.8, 7, "reject", null],
    [5.5, 7, "reject", { startSec: 5.5, endSec: 7 }],
    [4, 8.5, "allow", { startSec: 4, endSec: 8.5 }],
    [1, 1.04, "allow", null],
  ])("%f–%f under %s", (a, b, policy, want) => expect(resolveCreateRangeForPolicy(list, a, b, policy)).toEqual(want));

  it.each<[number, number, CreateRangePolicy, string]>([
    [3.5, 4.5, "trim", "选区与已有语段重叠，或空隙不足以容纳新语段。"],
    [5.01, 5.04, "trim", "选区过短。"],
    [4.8, 7, "reject", "选区与已有语段重叠。"],
  ])("%f–%f under %s fails with its message", (a, b, policy, text) => expect(describeCreateRangePolicyFailure(list, a, b, policy)).toBe(text));
});
