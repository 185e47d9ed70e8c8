import { describe, expect, test, vi } from "vitest";
import { resolveFitAllPxPerSecAdjustment } from "./pxPerSecFit";
import { createWaveformViewportResizeTransaction, type ViewportResizeInput } from "./waveformViewportResizeTransaction";

function setup(over: Partial<ViewportResizeInput> = {}) {
  const tier = document.createElement("div");
  let width = 1000;
  Object.defineProperty(tier, "clientWidth", { get: () => width });
  const queued: (() => void)[] = [];
  const input: ViewportResizeInput = {
    ready: true,
    deferred: false,
    tier,
    stretchShell: document.createElement("div"),
    fitAllRefit: vi.fn(() => null),
    applyFitAllRefit: vi.fn(),
    commitViewportWidth: vi.fn(),
    afterResize: vi.fn(),
    ...over,
  };
  const t = createWaveformViewportResizeTransaction(() => input, (run) => queued.push(run));
  return { t, input, setWidth: (w: number) => void (width = w), flush: () => queued.splice(0).forEach((run) => run()), queued };
}

describe("viewport resize transaction", () => {
  test("notices of one task run one transaction, forced when any asked for it", () => {
    const { t, input, flush, queued } = setup();
    t.run(false);
    t.schedule();
    t.schedule(true);
    expect(queued).toHaveLength(1);
    flush();
    expect(input.commitViewportWidth).toHaveBeenCalledTimes(2);
  });

  test("a 0.6 px change does nothing unless forced; a 2 px change re-lays the shells with a stretch preview", () => {
    const { t, input, setWidth } = setup();
    expect(t.run(false)).toBe("relayout");
    setWidth(1000.6);
    expect(t.run(false)).toBe("unchanged");
    expect(t.run(true)).toBe("relayout");
    setWidth(1002.6);
    expect(t.run(false)).toBe("relayout");
    expect(input.commitViewportWidth).toHaveBeenLastCalledWith(1002.6);
    expect(input.afterResize).toHaveBeenCalledTimes(4);
  });

  test("in fit-all zoom a wider window refits the zoom and ends there", () => {
    const { t, input, setWidth } = setup({ fitAllRefit: vi.fn((w: number) => (w > 1000 ? w / 60 : null)) });
    t.run(false);
    setWidth(1200);
    expect(t.run(false)).toBe("refit");
    expect(input.applyFitAllRefit).toHaveBeenCalledWith(20);
    expect(t.previousWidthPx()).toBe(1200);
  });

  test("while the mount is deferred and the waveform not ready nothing runs", () => {
    const { t, input } = setup({ deferred: true, ready: false });
    expect(t.run(true)).toBe("skipped");
    expect(input.afterResize).not.toHaveBeenCalled();
  });
});

describe("fit-all refit", () => {
  test("fit-all intent refits unless the timeline already fills the viewport", () => {
    expect(resolveFitAllPxPerSecAdjustment(1200, 60, 1000 / 60, { layoutIntent: "fit-all" })).toBe(20);
    expect(resolveFitAllPxPerSecAdjustment(1200, 60, 20, { layoutIntent: "fit-all" })).toBeNull();
  });
  test("a manual zoom far from fit-all stays", () => {
    expect(resolveFitAllPxPerSecAdjustment(1200, 60, 97.98, { layoutIntent: "manual" })).toBeNull();
    expect(resolveFitAllPxPerSecAdjustment(0, 60, 20)).toBeNull();
  });
  test("a view that was at fit-all before the viewport grew follows it", () => {
    expect(resolveFitAllPxPerSecAdjustment(1200, 60, 1000 / 60, { staleFitAllOnViewportGrow: true })).toBe(20);
  });
});
