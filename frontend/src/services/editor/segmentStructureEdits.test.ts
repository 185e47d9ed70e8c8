import { describe, expect, it } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import { segmentFixture } from "../../test/fixtures";
import {
  describeCreateRangePolicyFailure,
  findSplitTargetIdx,
  mergeListRange,
  resolveCreateRangeForPolicy,
  SPLIT_AT_SEGMENT_EDGE,
  SPLIT_NO_TARGET,
  SPLIT_TOO_SHORT,
  splitListAt,
  splitRefusalText,
  type CreateRangePolicy,
} from "./segmentStructureEdits";
import { buildSplitPair } from "./segmentStructureRecords";
import type { SegmentWordTime } from "./segmentSplitCut";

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

  // What a split at t gives: the two texts, or the refusal the user reads.
  const splitOutcome = (list: SegmentDto[], t: number, words?: SegmentWordTime[]) => {
    const idx = findSplitTargetIdx(list, t);
    if (idx < 0) return SPLIT_NO_TARGET;
    const pair = buildSplitPair(list[idx], t, words);
    return pair ? pair.map((h) => h.text) : splitRefusalText(list[idx]);
  };
  const english = "we met four years ago when i talk about it";
  const englishWords: SegmentWordTime[] = [
    ["we", 0, 0.3], ["met", 0.4, 0.8], ["four", 1, 1.5], ["years", 1.6, 2.2], ["ago", 2.3, 2.8],
    ["when", 6, 6.4], ["i", 6.5, 6.6], ["talk", 6.7, 7.2], ["about", 7.3, 7.8], ["it", 7.9, 8.2],
  ].map(([text, startSec, endSec]) => ({ text: text as string, startSec: startSec as number, endSec: endSec as number }));
  const englishRow = [seg("e", 0, 10, { text: english })];
  it.each<[string, SegmentDto[], number, SegmentWordTime[] | undefined, string | string[]]>([
    ["English without word times: the cut inside 'ago' moves after it", englishRow, 4.7, undefined, ["we met four years ago", "when i talk about it"]],
    ["English without word times: a tie goes to the earlier boundary", englishRow, 2.25, undefined, ["we met", "four years ago when i talk about it"]],
    ["English with word times: the gap nearest in time", englishRow, 2.25, englishWords, ["we met four years", "ago when i talk about it"]],
    ["English with word times: a split in a pause cuts at the pause", englishRow, 4.1, englishWords, ["we met four years ago", "when i talk about it"]],
    ["English with word times that no longer match the edited text: by the text", [seg("e", 0, 10, { text: "we met four years ago when we talked" })], 4.7, englishWords, ["we met four years", "ago when we talked"]],
    ["punctuation stays with its word", [seg("p", 0, 10, { text: "Yes, indeed. Go on." })], 1.6, undefined, ["Yes,", "indeed. Go on."]],
    ["Chinese: by the share of time, character by character", [seg("c", 0, 6, { text: "一二三四五六" })], 2, undefined, ["一二", "三四五六"]],
    ["Chinese with a Latin word: the word stays whole", [seg("m", 0, 8, { text: "我们用Kerno工具" })], 4, undefined, ["我们用", "Kerno工具"]],
    ["the playhead on a segment's start lies in it and the split there says why", englishRow, 0, undefined, SPLIT_AT_SEGMENT_EDGE],
    ["on a seam the playhead lies in the right-hand segment", [seg("a", 0, 5, { text: "一二" }), seg("b", 5, 10, { text: "三四" })], 5, undefined, SPLIT_AT_SEGMENT_EDGE],
    ["a segment too short to split anywhere", [seg("s", 3, 3.03, { text: "嗯" })], 3.01, undefined, SPLIT_TOO_SHORT],
    ["a playhead in a gap lies in no segment", [seg("a", 0, 2, { text: "一" }), seg("b", 4, 6, { text: "二" })], 3, undefined, SPLIT_NO_TARGET],
  ])("split: %s", (_name, list, t, words, outcome) => {
    expect(splitOutcome(list, t, words)).toEqual(outcome);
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
