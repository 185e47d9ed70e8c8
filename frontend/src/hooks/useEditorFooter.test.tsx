import { act, renderHook } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { segmentFixture } from "../test/fixtures";
import { FOOTER_HINT_INTERVAL_MS, formatTranscriptFooterCounts, useEditorFooterShortcutHintRotation, useTranscriptFooterStats } from "./useEditorFooter";

describe("editor footer", () => {
  test("counts segments and body characters, grouped for zh-CN", () => {
    const list = [segmentFixture("a", 0, 1, { text: "你好。 " }), segmentFixture("b", 1, 2, { text: "世界！" })];
    const { result } = renderHook(() => useTranscriptFooterStats(list));
    expect(result.current).toEqual({ segmentCount: 2, charCount: 5 });
    expect(formatTranscriptFooterCounts(12, 12345)).toBe("12 条语段 · 12,345 字");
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
