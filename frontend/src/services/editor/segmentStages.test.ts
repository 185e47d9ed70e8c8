import { describe, expect, test } from "vitest";
import type { SegmentDto, TextStage } from "../../ipc/projectTypes";
import { segmentFixture as seg } from "../../test/fixtures";
import {
  applyStagePatchesBeforePersist,
  inheritSplitLeftStage,
  leastConfirmedSegmentStage,
  mergeSegmentStageFields,
  resolveSegmentStageLabels,
  segmentCanFinalize,
  segmentCanMarkFirstProof,
  segmentHasUnsavedText,
  syncSegmentStagesAfterTranscribeReload,
} from "./segmentStages";

const staged = (stage: TextStage, via?: SegmentDto["finalize_via"]) => seg("x", 0, 1, { text_stage: stage, finalize_via: via });

describe("stage rules", () => {
  test.each([
    ["finalized", "confirm_edit", "定稿", "已定稿（已确认改词）"],
    ["finalized", "mark_only", "定稿", "已定稿（已标记认可）"],
    ["finalized", undefined, "定稿", "已定稿（已标记认可）"],
    ["first_proof", undefined, "一校", "已完成一校，待定稿"],
    // Imported subtitles share the first stage with transcriptions: its label claims neither.
    ["auto_transcribe", undefined, "原稿", "未经改稿的原文（自动转写或导入），待改稿"],
    ["nonsense", "confirm_edit", "原稿", "未经改稿的原文（自动转写或导入），待改稿"],
  ])("labels of %s/%s", (stage, via, category, tooltip) => {
    expect(resolveSegmentStageLabels(stage, via)).toEqual({ category, tooltip });
  });

  test("the less confirmed stage wins; a tie keeps the first", () => {
    expect(leastConfirmedSegmentStage("finalized", "ai_revised")).toBe("ai_revised");
    expect(leastConfirmedSegmentStage("first_proof", "first_proof")).toBe("first_proof");
  });

  test.each([
    ["finalized mark_only + first proof", staged("finalized", "mark_only"), staged("first_proof"), { text_stage: "first_proof" }],
    ["confirm_edit + mark_only", staged("finalized", "confirm_edit"), staged("finalized", "mark_only"), { text_stage: "finalized", finalize_via: "mark_only" }],
    ["confirm_edit + confirm_edit", staged("finalized", "confirm_edit"), staged("finalized", "confirm_edit"), { text_stage: "finalized", finalize_via: "confirm_edit" }],
    ["machine + finalized", staged("auto_transcribe"), staged("finalized", "mark_only"), { text_stage: "auto_transcribe" }],
  ])("merging %s", (_name, left, right, expected) => {
    expect(mergeSegmentStageFields(left, right)).toEqual(expected);
  });

  test("a split keeps the parent's stage on the left; finalize_via only with finalized", () => {
    expect(inheritSplitLeftStage(staged("finalized", "confirm_edit"))).toEqual({ text_stage: "finalized", finalize_via: "confirm_edit" });
    expect(inheritSplitLeftStage(staged("first_proof", "mark_only"))).toEqual({ text_stage: "first_proof" });
  });

  test("a transcription reload puts every segment back to the machine stage", () => {
    const out = syncSegmentStagesAfterTranscribeReload([staged("finalized", "mark_only"), staged("ai_revised")]);
    expect(out.map((s) => [s.text_stage, s.finalize_via])).toEqual([["auto_transcribe", undefined], ["auto_transcribe", undefined]]);
  });

  test.each([
    ["finalizable from first proof", "first_proof", false, [true, false]],
    ["nothing while busy", "auto_transcribe", true, [false, false]],
    ["finalized is final", "finalized", false, [false, false]],
    ["machine stage allows both", "auto_transcribe", false, [true, true]],
  ] as const)("eligibility: %s", (_name, stage, busy, [fin, proof]) => {
    const list = [staged(stage)];
    expect([segmentCanFinalize(list, 0, busy), segmentCanMarkFirstProof(list, 0, busy)]).toEqual([fin, proof]);
    expect(segmentCanFinalize(list, 1, false)).toBe(false);
  });
});

describe("unsaved text and save-time patches", () => {
  const saved = [seg("a", 0, 1, { text: "甲\n乙" }), seg("b", 1, 2, { text: "丙" }), seg(null, 2, 3, { text: "丁" })];

  test.each([
    ["a line break typed as a space is no change", 0, "甲 乙", false],
    ["another text is a change", 1, "丙丙", true],
    ["a record without uid is compared by position", 2, "戊", true],
  ])("%s", (_name, idx, text, unsaved) => {
    const list = saved.map((s, i) => (i === idx ? { ...s, text } : s));
    expect(segmentHasUnsavedText(list, saved, idx)).toBe(unsaved);
  });

  test("a new uid counts as empty text before", () => {
    expect(segmentHasUnsavedText([seg("new", 0, 1, { text: "x" })], saved, 0)).toBe(true);
    expect(segmentHasUnsavedText([seg("new", 0, 1, { text: "" })], saved, 0)).toBe(false);
  });

  test("patches: manual mark on exact text changes, then AI mark, then first proof, then finalize", () => {
    const live = [
      seg("a", 0, 1, { text: "甲 乙", text_stage: "first_proof" }), // differs exactly from "甲\n乙"
      seg("b", 1, 2, { text: "丙!", text_stage: "finalized", finalize_via: "mark_only" }),
      seg("c", 2, 3, { text: "新" }), // not in the saved list: left alone
      seg("d", 3, 4, { text: "x" }),
    ];
    const out = applyStagePatchesBeforePersist(live, saved, {
      aiRevisedUids: new Set(["b"]),
      firstProofIntent: { segmentIdx: 3 },
      finalizeIntent: { segmentIdx: 0, hadUnsavedDraft: true },
    });
    expect(out.map((s) => [s.text_stage, s.finalize_via])).toEqual([
      ["finalized", "confirm_edit"],
      ["ai_revised", undefined],
      ["auto_transcribe", undefined],
      ["first_proof", undefined],
    ]);
  });

  test("a finalized segment whose text still differs is stored as hand-edited on a later plain save", () => {
    const live = [seg("b", 1, 2, { text: "丙!", text_stage: "finalized", finalize_via: "mark_only" })];
    expect(applyStagePatchesBeforePersist(live, saved)[0].text_stage).toBe("manual_transcribe");
    expect(applyStagePatchesBeforePersist(live, saved, { finalizeIntent: { segmentIdx: 0, hadUnsavedDraft: false } })[0].finalize_via).toBe("mark_only");
  });

  // An autosave after more typing in a line already marked hand-edited changes nothing: the same
  // list, so publishing it renders nothing.
  test.each([
    { name: "hand-edited", row: { text: "改过", text_stage: "manual_transcribe" } },
    { name: "finalized by a confirmed edit", row: { text: "甲\n乙", text_stage: "finalized", finalize_via: "confirm_edit" }, finalizeIntent: { segmentIdx: 0, hadUnsavedDraft: true } },
    { name: "first proof", row: { text: "甲\n乙", text_stage: "first_proof" }, firstProofIntent: { segmentIdx: 0 } },
  ] as const)("a list whose stages already hold is returned as it is: $name", ({ row, ...options }) => {
    const live = [seg("a", 0, 1, row as Partial<SegmentDto>), seg("c", 2, 3, { text: "新" })];
    expect(applyStagePatchesBeforePersist(live, saved, options)).toBe(live);
  });

  // A long file's autosave patches every segment: each saved record is read a bounded number of
  // times, not once per live segment.
  test("patching a long list reads the saved list in one pass", () => {
    const n = 3000;
    const savedLong = Array.from({ length: n }, (_, i) => seg(`u${i}`, i, i + 1, { text: `第${i}句` }));
    const live = savedLong.map((s, i) => (i === 7 ? { ...s, text: "改过" } : s));
    let reads = 0;
    const counted = new Proxy(savedLong, {
      get(target, key, receiver) {
        if (typeof key === "string" && /^\d+$/.test(key)) reads += 1;
        return Reflect.get(target, key, receiver);
      },
    });
    const out = applyStagePatchesBeforePersist(live, counted);
    expect(out[7].text_stage).toBe("manual_transcribe");
    expect(out.filter((s) => s.text_stage === "manual_transcribe")).toHaveLength(1);
    expect(reads).toBeLessThanOrEqual(3 * n);
  });
});
