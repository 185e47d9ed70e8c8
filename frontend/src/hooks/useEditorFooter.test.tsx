import { act, renderHook } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { segmentFixture } from "../test/fixtures";
import type { SegmentDto } from "../ipc/projectTypes";
import { FOOTER_HINT_INTERVAL_MS, formatTranscriptFooterCounts, useEditorFooterShortcutHintRotation, useTranscriptFooterStats } from "./useEditorFooter";

const longList = () => Array.from({ length: 2000 }, (_, i) => segmentFixture(`u${i}`, i, i + 1, { text: "你好。" }));

// The footer's counts text for a list, and a way to hand it the next list.
function renderFooterStats(list: SegmentDto[]) {
  const { result, rerender } = renderHook(({ l }) => useTranscriptFooterStats(l), { initialProps: { l: list } });
  return {
    shown: () => formatTranscriptFooterCounts(result.current.segmentCount, result.current.textAmount),
    next: (l: SegmentDto[]) => rerender({ l }),
  };
}

describe("editor footer", () => {
  test.each([
    ["a Chinese text in characters, grouped for zh-CN", ["你好。 ", "世界！"], "2 条语段 · 5 字"],
    ["an English interview in words", ["you know, it's the wall", "Thanks."], "2 条语段 · 6 词"],
    ["a Chinese text with English words in characters", ["我们用 iPhone 拍", "好"], "2 条语段 · 13 字"],
    ["blank rows", ["", " "], "2 条语段 · 1 字"],
  ])("counts %s", (_name, texts, counts) => {
    const list = texts.map((text, i) => segmentFixture(String(i), i, i + 1, { text }));
    expect(renderFooterStats(list).shown()).toBe(counts);
  });

  // A long file's text amount was measured in the render that shows its first rows.
  test("a long list just opened shows its count first and its text amount after the next frame; an edit then counts at once", () => {
    vi.useFakeTimers();
    try {
      const list = longList();
      const { shown, next } = renderFooterStats(list);
      expect(shown()).toBe("2000 条语段");
      act(() => void vi.advanceTimersByTime(300));
      expect(shown()).toBe("2000 条语段 · 4,000 字");
      next(list.map((s, i) => (i === 7 ? { ...s, text: "你好吗" } : s)));
      expect(shown()).toBe("2000 条语段 · 4,001 字");
    } finally {
      vi.useRealTimers();
    }
  });

  // The whole list measured in the task after the first rows' frame held the next frame 20 to 30 ms.
  test("a long list is measured a slice per task; a list changed meanwhile is counted as it now stands", () => {
    vi.useFakeTimers();
    try {
      const list = longList();
      const { shown, next } = renderFooterStats(list);
      act(() => void vi.advanceTimersToNextFrame());
      act(() => void vi.advanceTimersToNextTimer());
      expect(shown()).toBe("2000 条语段");
      next(list.map((s, i) => (i === 1999 ? { ...s, text: "你好吗？" } : s)));
      expect(shown()).toBe("2000 条语段");
      act(() => void vi.advanceTimersByTime(300));
      expect(shown()).toBe("2000 条语段 · 4,001 字");
    } finally {
      vi.useRealTimers();
    }
  });

  test("groups large counts for zh-CN", () => {
    expect(formatTranscriptFooterCounts(12, { chars: 12345, words: 0, ideographic: true })).toBe("12 条语段 · 12,345 字");
    expect(formatTranscriptFooterCounts(12, { chars: 60000, words: 12345, ideographic: false })).toBe("12 条语段 · 12,345 词");
  });

  test("the hint rotates every 8 s while enabled and starts over when enabled again", () => {
    vi.useFakeTimers();
    try {
      const { result, rerender } = renderHook(({ on }) => useEditorFooterShortcutHintRotation(on), { initialProps: { on: true } });
      expect(result.current).toBe("停笔约 2s · 自动保存语段");
      act(() => void vi.advanceTimersByTime(FOOTER_HINT_INTERVAL_MS));
      expect(result.current).toBe("↑ / ↓ · 语段间切换");
      rerender({ on: false });
      expect(result.current).toBe("");
      rerender({ on: true });
      expect(result.current).toBe("停笔约 2s · 自动保存语段");
    } finally {
      vi.useRealTimers();
    }
  });
});
