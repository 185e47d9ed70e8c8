import { describe, expect, it, vi } from "vitest";
import {
  bindTranscriptRowHeightPointerDrag,
  countTranscriptBodyCharacters,
  transcriptEditorRowMetrics,
  transcriptFontPxFromDragDelta,
  transcriptFontPxFromSegmentRowPx,
  computeSegmentLaneRowPx,
} from "./transcriptRowMetrics";

describe("transcript row metrics", () => {
  it.each([
    [13, { contentLinePx: 22, minLinePx: 75, linePadPx: 26 }],
    [40, { contentLinePx: 69, minLinePx: 93, linePadPx: 12 }],
    [3, { contentLinePx: 19, minLinePx: 75, linePadPx: 28 }],
  ])("font %i gives its row", (font, want) => {
    expect(transcriptEditorRowMetrics(font)).toMatchObject({ lineHeight: 1.72, ...want });
  });

  it("finds the font whose lane row is nearest, the smaller on a tie", () => {
    for (const f of [11, 13, 20, 44]) expect(transcriptFontPxFromSegmentRowPx(computeSegmentLaneRowPx(f))).toBe(f);
    expect(transcriptFontPxFromSegmentRowPx(10)).toBe(11);
  });

  it.each([
    [13, 3, 13],
    [13, 16, 15],
    [13, -400, 11],
    [13, -15, 12],
    [40, 400, 44],
  ])("a drag from %i by %i px gives %i", (start, dy, want) => expect(transcriptFontPxFromDragDelta(start, dy)).toBe(want));

  it("a drag waits for 4 px of movement, then follows the pointer; busy or secondary presses do nothing", () => {
    const strip = document.body.appendChild(document.createElement("div"));
    let font = 13;
    const setFontPx = vi.fn((px: number) => void (font = px));
    const press = (button: number) => new PointerEvent("pointerdown", { button, clientY: 100, pointerId: 1 });
    const move = (y: number) => strip.dispatchEvent(new PointerEvent("pointermove", { clientY: y, buttons: 1, pointerId: 1, bubbles: true }));
    bindTranscriptRowHeightPointerDrag(strip, press(0), { busy: () => false, readFontPx: () => font, setFontPx });
    move(103);
    expect(setFontPx).not.toHaveBeenCalled();
    move(116);
    move(124);
    expect(setFontPx.mock.calls).toEqual([[15], [16]]);
    strip.dispatchEvent(new PointerEvent("pointerup", { pointerId: 1, bubbles: true }));
    move(200);
    expect(font).toBe(16);
    bindTranscriptRowHeightPointerDrag(strip, press(0), { busy: () => true, readFontPx: () => font, setFontPx });
    bindTranscriptRowHeightPointerDrag(strip, press(2), { busy: () => false, readFontPx: () => font, setFontPx });
    move(300);
    expect(font).toBe(16);
  });

  it("counts characters without punctuation and the ideographic space", () => {
    expect(countTranscriptBodyCharacters("你好。 ")).toBe(3);
    expect(countTranscriptBodyCharacters("a\u3000b，c👍🏽")).toBe(4);
    expect(countTranscriptBodyCharacters(undefined)).toBe(0);
  });

  // Plain lines are counted without the segmenter; these must count as grapheme clusters still.
  it.each([
    ["甲乙，丙丁。", 4],
    ["Hello, world!", 11],
    ["甲\r\n乙", 3],
    ["e\u0301t\u00e9", 3],
    ["👨\u200d👩\u200d👧好", 2],
    ["🇨🇳中", 2],
    ["\u1100\u1161\u11a8가", 2],
    ["a\u3000 b", 3],
  ])("%j counts %i", (text, want) => {
    expect(countTranscriptBodyCharacters(text)).toBe(want);
  });
});
