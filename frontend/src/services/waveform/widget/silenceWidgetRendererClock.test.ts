import { describe, expect, test, vi } from "vitest";
import { silenceWidgetRendererClock } from "./silenceWidgetRendererClock";

function widget() {
  const paint = vi.fn();
  const w = {
    timer: { stop: vi.fn(), start: vi.fn() },
    renderer: { renderProgress: paint },
    getCurrentTime: () => Number.NaN,
    updateProgress: (t?: number) => {
      paint(t);
      return t ?? 0;
    },
  };
  return { w, paint };
}

describe("silenceWidgetRendererClock", () => {
  test("stops the timer for good, passes progress times through and paints nothing; only once", () => {
    const { w, paint } = widget();
    const start = w.timer.start;
    expect(silenceWidgetRendererClock(w)).toBe(true);
    expect(w.timer.stop).toHaveBeenCalledTimes(1);
    w.timer.start();
    expect(start).not.toHaveBeenCalled();
    expect(w.updateProgress(3.5)).toBe(3.5);
    expect(w.updateProgress()).toBe(0);
    w.renderer.renderProgress(0.5);
    expect(paint).not.toHaveBeenCalled();
    expect(silenceWidgetRendererClock(w)).toBe(false);
  });

  test("a widget without the expected parts is left alone", () => {
    expect(silenceWidgetRendererClock({})).toBe(false);
    expect(silenceWidgetRendererClock(null)).toBe(false);
  });
});
