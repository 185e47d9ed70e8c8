import { describe, expect, test } from "vitest";
import { readCspLayoutRulesForElement } from "../../../utils/cspElementLayout";
import { applyWaveformViewportStretch, computeViewportStretchRatio, writeWaveformShellLayout } from "./waveformViewportStretch";

describe("shell widths and stretch", () => {
  test.each([
    [800, 800.5, null],
    [800, 0, null],
    [800, 1000, 1.25],
  ])("from %s px to %s px the stretch ratio is %s", (prev, next, ratio) => {
    expect(computeViewportStretchRatio(prev, next)).toBe(ratio);
  });

  test("a ratio within 0.001 of 1 clears the stretch", () => {
    const el = document.createElement("div");
    applyWaveformViewportStretch(el, 1.25);
    expect(readCspLayoutRulesForElement(el)).toContain("scaleX(1.25)");
    applyWaveformViewportStretch(el, 1.0005);
    expect(readCspLayoutRulesForElement(el) ?? "").not.toContain("scaleX");
  });

  test("the peaks stage is at least the viewport wide; nothing is written without both widths", () => {
    const [timeline, stage, sticky] = [0, 1, 2].map(() => document.createElement("div"));
    writeWaveformShellLayout({ timelineShell: timeline, peaksStageShell: stage, stickyShell: sticky, timelineWidthPx: 0, viewportWidthPx: 900 });
    expect(readCspLayoutRulesForElement(stage)).toBeUndefined();
    writeWaveformShellLayout({ timelineShell: timeline, peaksStageShell: stage, stickyShell: sticky, timelineWidthPx: 600, viewportWidthPx: 900 });
    expect([timeline, stage, sticky].map((el) => /width: ?(\d+)px/.exec(readCspLayoutRulesForElement(el) ?? "")?.[1])).toEqual(["600", "900", "900"]);
  });
});
