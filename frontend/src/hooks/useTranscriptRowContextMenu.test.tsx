// The row menu opens at once; paste joins it when the clipboard answers for the same opening, and an
// answer for an earlier opening is ignored. Appearance entries change the font settings.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { segmentFixture } from "../test/fixtures";
import { useTranscriptRowContextMenu, type TranscriptRowMenuSource } from "./useTranscriptRowContextMenu";

let answer: (has: boolean) => void = () => undefined;
vi.mock("../services/editor/transcript/transcriptGuards", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../services/editor/transcript/transcriptGuards")>()),
  readClipboardHasText: vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve))),
}));

const list = [segmentFixture("a", 0, 1, { text: "一" }), segmentFixture("b", 1, 2, { text: "二" })];
const source = (): TranscriptRowMenuSource =>
  ({
    busy: false,
    getCurrentSegmentsSnapshot: () => list,
    toggleSegmentFrozen: vi.fn(),
    markSegmentFirstProof: vi.fn(),
    markSegmentFinalized: vi.fn(),
    openSegmentAnnotationDialog: vi.fn(),
    mergeWithPrevAt: vi.fn(),
    mergeWithNextAt: vi.fn(),
    mergeSegmentRange: vi.fn(),
    requestDeleteSegmentAt: vi.fn(),
    requestDeleteSelection: vi.fn(),
    requestDeleteSelectedIndices: vi.fn(),
  }) as unknown as TranscriptRowMenuSource;
const request = (segmentIdx: number) => ({ x: 10, y: 10, segmentIdx, pointerTimeSec: 0, selectionText: "" });
const keys = (menu: { items: { key: string }[] } | null) => menu?.items.map((i) => i.key) ?? [];

describe("the row menu", () => {
  test("opens without paste and adds it when the clipboard holds text", async () => {
    const { result } = renderHook(() => useTranscriptRowContextMenu(source()));
    act(() => result.current.open(request(1)));
    await vi.waitFor(() => expect(result.current.menu).not.toBeNull());
    expect(keys(result.current.menu)).not.toContain("pasteText");
    expect(keys(result.current.menu)).toContain("editAnnotation");
    await act(async () => answer(true));
    expect(keys(result.current.menu)).toContain("pasteText");
  });

  test("an answer for an earlier opening is ignored", async () => {
    const { result } = renderHook(() => useTranscriptRowContextMenu(source()));
    act(() => result.current.open(request(0)));
    await vi.waitFor(() => expect(result.current.menu).not.toBeNull());
    const first = answer;
    act(() => result.current.close());
    act(() => result.current.open(request(1)));
    await vi.waitFor(() => expect(result.current.menu?.idx).toBe(1));
    await act(async () => first(true));
    expect(keys(result.current.menu)).not.toContain("pasteText");
  });

  test("the note entry opens the note of the menu's segment", async () => {
    const s = source();
    const { result } = renderHook(() => useTranscriptRowContextMenu(s));
    act(() => result.current.open(request(1)));
    await vi.waitFor(() => expect(result.current.menu).not.toBeNull());
    act(() => result.current.run("editAnnotation"));
    expect(s.openSegmentAnnotationDialog).toHaveBeenCalledWith(1);
  });
});
