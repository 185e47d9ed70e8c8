import { describe, expect, test } from "vitest";
import { resolveRowPlayFromSec } from "./segmentResumeFromSec";

describe("a row's play control", () => {
  test.each([
    ["a playhead paused inside the row resumes there", 12.5, 12.5],
    ["a playhead at the row's start starts there", 10, 10],
    ["a read-through paused after the row starts the row", 31, 10],
    ["a read-through paused before the row starts the row", 4, 10],
    ["a playhead at the row's end starts it again", 14.995, 10],
    ["an unknown playhead starts the row", Number.NaN, 10],
  ])("%s", (_name, displaySec, from) => {
    expect(resolveRowPlayFromSec({ segment: { start: 10, end: 15 }, displaySec })).toBe(from);
  });
});
