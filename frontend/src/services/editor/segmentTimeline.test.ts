import { renderHook } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import { segmentFixture } from "../../test/fixtures";
import { useSegmentTimeline } from "./segmentTimeline";

const base = [segmentFixture("u0", 0, 1, { text: "甲" }), segmentFixture("u1", 1, 2, { idx: 1, text: "乙" })];
const second = (over: Partial<SegmentDto>) => [base[0], { ...base[1], ...over }];

describe("the timeline of a segment list", () => {
  test.each([
    { name: "a new text", next: second({ text: "乙改" }), same: true },
    { name: "a copy of every record", next: base.map((s) => ({ ...s })), same: true },
    { name: "a moved start", next: second({ start_sec: 1.2 }), same: false },
    { name: "a moved end", next: second({ end_sec: 2.5 }), same: false },
    { name: "a new stage", next: second({ text_stage: "finalized" }), same: false },
    { name: "a frozen segment", next: second({ frozen: true }), same: false },
    { name: "a low confidence", next: second({ low_confidence: true }), same: false },
    { name: "a note", next: second({ annotation: "核对" }), same: false },
    { name: "a new uid", next: second({ uid: "u9" }), same: false },
    { name: "a removed segment", next: base.slice(0, 1), same: false },
  ])("$name: same timeline $same", ({ next, same }) => {
    const { result, rerender } = renderHook(({ list }) => useSegmentTimeline(list), { initialProps: { list: base } });
    const first = result.current;
    rerender({ list: next });
    expect(result.current === first).toBe(same);
  });

  test("the hook keeps its list through text edits, drops the texts, and follows any other change", () => {
    const { result, rerender } = renderHook(({ list }) => useSegmentTimeline(list), { initialProps: { list: base } });
    const first = result.current;
    expect(first).toEqual(base.map(({ text: _text, ...rest }) => rest));
    expect(first.some((s) => "text" in s)).toBe(false);
    rerender({ list: second({ text: "乙改" }) });
    expect(result.current).toBe(first);
    const moved = second({ text: "乙改", end_sec: 2.5 });
    rerender({ list: moved });
    expect(result.current).not.toBe(first);
    expect(result.current[1].end_sec).toBe(2.5);
  });

  // The hook compares only the records that changed since its last list: a change in a record the
  // earlier step kept must still be seen against the timeline, not against that step's list.
  test.each([
    { name: "a text, then the other record's start", steps: [second({ text: "乙改" }), (prev: SegmentDto[]) => [{ ...prev[0], start_sec: 0.5 }, prev[1]]], kept: [true, false] },
    { name: "a text, then a new stage in the same record", steps: [second({ text: "乙改" }), (prev: SegmentDto[]) => [prev[0], { ...prev[1], text_stage: "finalized" as const }]], kept: [true, false] },
    { name: "a text, then a copy of every record", steps: [second({ text: "乙改" }), (prev: SegmentDto[]) => prev.map((s) => ({ ...s }))], kept: [true, true] },
    { name: "a field dropped", steps: [second({ text: "乙改", low_confidence: true }), (prev: SegmentDto[]) => [prev[0], (({ low_confidence: _gone, ...rest }) => rest)(prev[1]) as SegmentDto]], kept: [false, false] },
  ])("the hook over steps, $name", ({ steps, kept }) => {
    const { result, rerender } = renderHook(({ list }) => useSegmentTimeline(list), { initialProps: { list: base } });
    let list: SegmentDto[] = base;
    steps.forEach((step, i) => {
      const before = result.current;
      list = typeof step === "function" ? step(list) : step;
      rerender({ list });
      expect(result.current === before).toBe(kept[i]);
      expect(result.current).toEqual(list.map(({ text: _text, ...rest }) => rest));
    });
  });
});
