// A navigation press while the workspace is busy is never dropped: during a transcription it acts at
// once (to meet the block dialog), during any other busy spell once that spell ends.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { navigationPress } from "./navigationPress";
import { useProjectBusyState } from "./useProjectBusyState";
import type { BusyReason } from "./useProjectCrudController";

const cases: { reason: BusyReason; actsWhileBusy: boolean }[] = [
  { reason: "transcribe", actsWhileBusy: true },
  { reason: "batch_transcribe", actsWhileBusy: true },
  { reason: "load", actsWhileBusy: false },
  { reason: "import", actsWhileBusy: false },
  { reason: "save", actsWhileBusy: false },
];

describe("a navigation press while the workspace is busy", () => {
  test.each(cases)("during $reason it acts at once: $actsWhileBusy; it has acted once the spell ends", async ({ reason, actsWhileBusy }) => {
    const { result } = renderHook(() => useProjectBusyState());
    act(() => result.current.beginBusy(reason));
    const action = vi.fn();
    act(() => navigationPress(result.current, "home", action)());
    expect(action).toHaveBeenCalledTimes(actsWhileBusy ? 1 : 0);
    await act(async () => result.current.endBusy());
    expect(action).toHaveBeenCalledTimes(1);
  });
});
