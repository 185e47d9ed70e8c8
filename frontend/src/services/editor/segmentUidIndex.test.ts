import { describe, expect, test } from "vitest";
import { segmentFixture as seg } from "../../test/fixtures";
import { applyStagePatchesBeforePersist } from "./segmentStages";
import { copyWithUidIndex, sameUidPlaces, shareUidIndex, uidFirstPlaces } from "./segmentUidIndex";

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
