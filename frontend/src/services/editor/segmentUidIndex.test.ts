import { describe, expect, test } from "vitest";
import { segmentFixture as seg } from "../../test/fixtures";
import type { SegmentDto } from "../../ipc/projectTypes";
import { segmentsToLearnBaselineAligned } from "./learnBaseline";
import { normalizeSegmentList, prepareSegmentsForPersist } from "./segmentList";
import { applyStagePatchesBeforePersist } from "./segmentStages";
import { copyWithUidIndex, hasOwnUids, sameUidPlaces, shareUidIndex, trimmedUid, uidFirstPlaces } from "./segmentUidIndex";

describe("uid index kept per list", () => {
  test("first place of each trimmed uid; records without one are left out", () => {
    const list = [seg(" a ", 0, 1), seg(null, 1, 2), seg("b", 2, 3), seg("a", 3, 4), seg(" ", 4, 5)];
    expect([...uidFirstPlaces(list)]).toEqual([
      ["a", 0],
      ["b", 2],
    ]);
  });

  test("a copy and a list with its uids in the same places share the index; a reordered one does not", () => {
    const list = [seg("x", 0, 1, { text: "甲" }), seg("y", 1, 2, { text: "乙" })];
    const places = uidFirstPlaces(list);
    expect(uidFirstPlaces(copyWithUidIndex(list))).toBe(places);
    const typed = [list[0], { ...list[1], text: "乙改" }];
    expect(sameUidPlaces(list, typed)).toBe(true);
    shareUidIndex(list, typed);
    expect(uidFirstPlaces(typed)).toBe(places);
    const moved = [list[1], list[0]];
    expect(sameUidPlaces(list, moved)).toBe(false);
    expect([...uidFirstPlaces(moved)]).toEqual([
      ["y", 0],
      ["x", 1],
    ]);
  });

  // A saved list whose records were reordered after an earlier list shared its index: the stage
  // patch must find each record's own saved text.
  test("a stage patch against a reordered saved list compares each record with its own", () => {
    const first = [seg("x", 0, 1, { text: "甲" }), seg("y", 1, 2, { text: "乙" })];
    uidFirstPlaces(first);
    const saved = copyWithUidIndex([first[1], first[0]]);
    const live = [saved[0], { ...saved[1], text: "甲改" }];
    expect(applyStagePatchesBeforePersist(live, saved).map((s) => s.text_stage)).toEqual([saved[0].text_stage, "manual_transcribe"]);
  });
});

// A save of a list whose uids stand where the saved list's do skips the whole-list uid checks. Each
// case runs the save's steps against the saved list as normalised (marked) and against a plain copy
// of it (checked in full); the two must agree, and what is sent must have a uid of its own per record.
describe("lists known to have uids of their own", () => {
  const savedAsLoaded = () => normalizeSegmentList(["u0", "u1", "u2", "u3", "u4"].map((uid, i) => seg(uid, i * 2, i * 2 + 1, { text: `第${i}句` })));
  const cases: [string, (saved: readonly SegmentDto[]) => SegmentDto[]][] = [
    ["a text typed", (s) => s.map((r, i) => (i === 2 ? { ...r, text: "第2句改" } : r))],
    ["a uid repeated in another's place", (s) => s.map((r, i) => (i === 3 ? { ...r, uid: s[1].uid, text: "第3句改" } : r))],
    ["a uid that trims to another's", (s) => s.map((r, i) => (i === 4 ? { ...r, uid: ` ${s[0].uid} ` } : r))],
    ["a uid blanked", (s) => s.map((r, i) => (i === 1 ? { ...r, uid: "  " } : r))],
    ["a split whose new half kept the uid", (s) => [...s.slice(0, 3), { ...s[2], start_sec: 4.5, text: "半句" }, ...s.slice(3)]],
    ["two records swapped", (s) => [s[1], s[0], ...s.slice(2)]],
  ];

  test.each(cases)("%s: the save's steps agree with the full checks", (_name, edit) => {
    const marked = savedAsLoaded();
    const plain = [...marked];
    expect([hasOwnUids(marked), hasOwnUids(plain)]).toEqual([true, false]);
    const save = (saved: readonly SegmentDto[]) => {
      const staged = applyStagePatchesBeforePersist(edit(marked), saved);
      return { staged, baseline: segmentsToLearnBaselineAligned(saved, staged), prepared: prepareSegmentsForPersist(staged) };
    };
    const fast = save(marked);
    const full = save(plain);
    expect(fast.staged).toEqual(full.staged);
    expect(fast.baseline).toEqual(full.baseline);
    const uids = (list: SegmentDto[]) => list.map((r) => (full.staged.some((s) => s.uid === r.uid && trimmedUid(s) !== "") ? r.uid : "new"));
    expect(uids(fast.prepared)).toEqual(uids(full.prepared));
    const sent = fast.prepared.map(trimmedUid);
    expect(sent.every((uid) => uid !== "")).toBe(true);
    expect(new Set(sent).size).toBe(sent.length);
  });

  test("a saved list taken as it came, with a repeated uid, is checked in full", () => {
    const saved = copyWithUidIndex([seg("a", 0, 1), seg("a", 1, 2), seg("b", 2, 3)]);
    const live = saved.map((r, i) => (i === 2 ? { ...r, text: "乙" } : r));
    const sent = prepareSegmentsForPersist(applyStagePatchesBeforePersist(live, saved)).map(trimmedUid);
    expect(sent[0]).toBe("a");
    expect(new Set(sent).size).toBe(3);
  });
});
