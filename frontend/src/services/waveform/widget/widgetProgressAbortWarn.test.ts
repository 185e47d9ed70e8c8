import { describe, expect, test, vi } from "vitest";
import { filterWidgetWarning } from "./widgetProgressAbortWarn";

describe("widget warning filter", () => {
  test("drops abort and lost-callback warnings, tags layout-measure ones, forwards the rest", () => {
    const original = vi.fn();
    const warn = filterWidgetWarning(original);
    warn("progress", new DOMException("The operation was aborted.", "AbortError"));
    warn("[ipc] Couldn't find callback id 12");
    warn("Measure loop restarted more than 5 times");
    warn("something else", 3);
    expect(original.mock.calls).toEqual([
      ["[CodeMirror]", "Measure loop restarted more than 5 times"],
      ["something else", 3],
    ]);
  });
});
