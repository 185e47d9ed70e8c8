import { describe, expect, test } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import { segmentFixture as seg } from "../../test/fixtures";
import {
  findSegmentIndexByUid,
  normalizeSegmentList,
  prepareSegmentsForPersist,
  reconcileSegmentsRefWithState,
  segmentsEqualForPersist,
  segmentsPersistSignature,
} from "./segmentList";

const bounds = (list: SegmentDto[]) => list.map((s) => [s.start_sec, s.end_sec]);

describe("load normalisation", () => {
  test.each([
    ["overlapping neighbours are cut at the later start", [seg("a", 0, 2), seg("b", 1.5, 3)], [[0, 1.5], [1.5, 3]]],
    ["a push keeps the minimum span and moves the next one", [seg("a", 0, 1), seg("b", 0.01, 0.06)], [[0, 0.05], [0.05, 0.1]]],
    ["unsorted records are ordered by start, then end, before the trim", [seg("b", 2, 3), seg("a", 0, 1), seg("c", 0, 0.5)], [[0, 0.05], [0.05, 1], [2, 3]]],
    ["a push travels down the list", [seg("a", 0, 0.02), seg("b", 0.01, 0.03), seg("c", 0.04, 1)], [[0, 0.05], [0.05, 0.1], [0.1, 1]]],
  ])("%s", (_name, input, expected) => {
    const list = normalizeSegmentList(input);
    expect(bounds(list)).toEqual(expected);
    expect(list.map((s) => s.idx)).toEqual(list.map((_s, i) => i));
  });

  test("a repeated uid is re-issued on the later record; the first keeps its uid", () => {
    const list = normalizeSegmentList([seg("same", 0, 1, { text: "一" }), seg("same", 1, 2, { text: "二" }), seg(" ", 2, 3, { text: "三" })]);
    expect(list[0].uid).toBe("same");
    expect(list[1].uid).not.toBe("same");
    expect(list[1].uid).toMatch(/^[0-9a-f-]{36}$/);
    expect(list[2].uid).toMatch(/^[0-9a-f-]{36}$/);
    expect(new Set(list.map((s) => s.uid)).size).toBe(3);
  });

  test.each([
    [{ kind: null, detail: "funasr_whole_track_fallback" }, "placeholder"],
    [{ kind: null, detail: "other" }, "speech"],
    [{ kind: "placeholder", detail: null }, "placeholder"],
    [{ kind: "bogus", detail: "funasr_whole_track_fallback" }, "placeholder"],
    [{ kind: "speech", detail: "funasr_whole_track_fallback" }, "speech"],
  ] as const)("kind of %j is %s", (over, kind) => {
    expect(normalizeSegmentList([seg("a", 0, 1, over as Partial<SegmentDto>)])[0].kind).toBe(kind);
  });

  test("stage defaults: no stage reads as the machine stage; an unknown finalize_via is dropped", () => {
    const [a, b] = normalizeSegmentList([
      seg("a", 0, 1, { text_stage: undefined as unknown as SegmentDto["text_stage"], finalize_via: "someday" as SegmentDto["finalize_via"] }),
      seg("b", 1, 2, { text_stage: "finalized", finalize_via: "mark_only" }),
    ]);
    expect([a.text_stage, a.finalize_via]).toEqual(["auto_transcribe", undefined]);
    expect([b.text_stage, b.finalize_via]).toEqual(["finalized", "mark_only"]);
  });
});

describe("load normalisation keeps settled records", () => {
  test("a settled record is the same object; an unsettled one is a copy and its input is left as it was", () => {
    const settled = seg("a", 0, 1, { kind: "speech", text_stage: "first_proof" });
    const unsettled = seg("b", 1, 2, { kind: null, text_stage: "first_proof" });
    const list = normalizeSegmentList([settled, unsettled]);
    expect(list[0]).toBe(settled);
    expect(list[1]).not.toBe(unsettled);
    expect([list[1].kind, unsettled.kind]).toEqual(["speech", null]);
  });
});

// A save's lists are nearly always settled already; such a list comes back as the same records in a
// new array, and one record out of place anywhere gets the whole treatment.
describe("lists already settled", () => {
  const settled = () => [seg("a", 0, 1, { idx: 0 }), seg("b", 1, 2, { idx: 1 }), seg("c", 2, 3, { idx: 2 })];
  const withSecond = (over: Partial<SegmentDto>) => settled().map((s, i) => (i === 1 ? { ...s, ...over } : s));
  const settle = { prepare: prepareSegmentsForPersist, normalize: normalizeSegmentList };

  test.each(Object.entries(settle))("%s: a settled list keeps its records", (_name, run) => {
    const input = settled();
    const out = run(input);
    expect(out).not.toBe(input);
    out.forEach((s, i) => expect(s).toBe(input[i]));
  });

  test.each([
    ["a record off its index", { idx: 7 }, (out: SegmentDto[]) => expect(out[1].idx).toBe(1)],
    ["a record out of start order", { start_sec: 5, end_sec: 6 }, (out: SegmentDto[]) => expect(out.map((s) => s.uid)).toEqual(["a", "c", "b"])],
    ["a record overlapping the next", { end_sec: 2.5 }, (out: SegmentDto[]) => expect(out[1].end_sec).toBe(2)],
    ["a record without a start", { start_sec: Number.NaN }, (out: SegmentDto[]) => expect(out[0].end_sec).not.toBe(1)],
    ["a record without a uid", { uid: " " }, (out: SegmentDto[]) => expect(out[1].uid).toMatch(/^[0-9a-f-]{36}$/)],
    ["a record repeating a trimmed uid", { uid: " a" }, (out: SegmentDto[]) => expect(out[1].uid).toMatch(/^[0-9a-f-]{36}$/)],
  ] as const)("%s is settled by both", (_name, over, check) => {
    for (const run of Object.values(settle)) check(run(withSecond(over as Partial<SegmentDto>)));
  });

  test("a re-read record with an unknown stage or kind is settled", () => {
    const out = normalizeSegmentList(withSecond({ text_stage: "someday" as SegmentDto["text_stage"], kind: null }));
    expect([out[1].text_stage, out[1].kind]).toEqual(["auto_transcribe", "speech"]);
  });
});

describe("persist comparisons", () => {
  const base = prepareSegmentsForPersist([seg("a", 0, 1, { text: "一\n二" }), seg("b", 1, 2)]);

  test("a line break and a space differ for persist equality and signature, not for the reconcile rule", () => {
    const spaced = base.map((s, i) => (i === 0 ? { ...s, text: "一 二" } : s));
    expect(segmentsEqualForPersist(base, spaced)).toBe(false);
    expect(segmentsPersistSignature(base)).not.toBe(segmentsPersistSignature(spaced));
    expect(reconcileSegmentsRefWithState(spaced, base)).toBe(base);
  });

  test("the signature writes absent values as empty fields", () => {
    expect(segmentsPersistSignature([seg(null, 0, 1, { text: "x" })])).toBe("|0|1|x||false||speech|auto_transcribe|||false");
  });

  test.each([
    ["typed text ahead of the render stays", (s: SegmentDto) => ({ ...s, text: "新" }), "snapshot"],
    ["another uid gives way to the render", (s: SegmentDto) => ({ ...s, uid: "z" }), "rendered"],
    ["the same texts give way to the render", (s: SegmentDto) => ({ ...s, frozen: true }), "rendered"],
  ])("reconcile: %s", (_name, change, winner) => {
    const snapshot = base.map((s, i) => (i === 1 ? change(s) : s));
    expect(reconcileSegmentsRefWithState(snapshot, base)).toBe(winner === "snapshot" ? snapshot : base);
  });

  test("uid lookup answers -1 for an empty uid", () => {
    expect(findSegmentIndexByUid(base, "b")).toBe(1);
    expect(findSegmentIndexByUid(base, "")).toBe(-1);
    expect(findSegmentIndexByUid(base, null)).toBe(-1);
  });
});
