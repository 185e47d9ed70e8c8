import { act, fireEvent, render, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { clampSegmentLaneRowPx, computeSegmentLaneRowPx, transcriptFontPxFromSegmentRowPx } from "../../services/waveform/segments/segmentLayout";
import { bindTranscriptRowHeightPointerDrag, transcriptFontPxFromDragDelta } from "../../services/editor/transcriptRowHeightDrag";
import { WAVEFORM_PREF_KEYS, writeWaveformHeightPx } from "../../services/waveform/waveformPrefs";
import { DEFERRED_ACK_GUARD_MS } from "../useDeferredRendererState";
import { useWaveformDisplay, type WaveformDisplay } from "./useWaveformDisplay";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  window.localStorage.clear();
});

const storedHeight = () => window.localStorage.getItem(WAVEFORM_PREF_KEYS.waveformHeightPx);

// A drag strip wired to the hook, so pointer events run through React's handler.
function DragStrip({ display }: { display: WaveformDisplay }) {
  return <div data-testid="strip" onPointerDown={display.beginWaveformHeightDrag} />;
}

function pointer(el: Element, type: string, clientY: number, extra: Record<string, number> = {}) {
  const event = new MouseEvent(type, { bubbles: true, clientY, button: 0, buttons: 1 });
  Object.assign(event, { pointerId: 1, ...extra });
  fireEvent(el, event);
}

describe("waveform height in the editor", () => {
  test.each([
    ["96", 220],
    ["300", 280],
    ["120", 120],
  ])("a stored height of %s shows %s px", (raw, px) => {
    window.localStorage.setItem(WAVEFORM_PREF_KEYS.waveformHeightPx, raw);
    const { result } = renderHook(() => useWaveformDisplay({ busy: false }));
    expect(result.current.waveformHeightPx).toBe(px);
  });

  test("a drag moves only the visual height; the end flushes the render height, the widget's render commits it, the value is stored 180 ms later", () => {
    const hook = renderHook(() => useWaveformDisplay({ busy: false }));
    const view = render(<DragStrip display={hook.result.current} />);
    const strip = view.getByTestId("strip");
    strip.setPointerCapture = vi.fn();
    strip.releasePointerCapture = vi.fn();
    pointer(strip, "pointerdown", 100);
    expect(hook.result.current.waveformHeightDragging).toBe(true);
    pointer(strip, "pointermove", 140);
    pointer(strip, "pointermove", 180);
    expect([hook.result.current.waveformHeightPx, hook.result.current.waveformRenderHeightPx]).toEqual([280, 220]);
    pointer(strip, "pointerup", 180);
    expect([hook.result.current.waveformRenderHeightPx, hook.result.current.waveformPaintedHeightPx, hook.result.current.waveformHeightDragging]).toEqual([280, 220, false]);
    act(() => hook.result.current.markWaveformRenderHeightApplied(280));
    expect(hook.result.current.waveformPaintedHeightPx).toBe(280);
    expect(storedHeight()).toBeNull();
    act(() => vi.advanceTimersByTime(180));
    expect(storedHeight()).toBe("280");
  });

  test("a busy editor ignores the drag; a renderer that never acknowledges is caught up with after 2 s", () => {
    const hook = renderHook(({ busy }) => useWaveformDisplay({ busy }), { initialProps: { busy: true } });
    const view = render(<DragStrip display={hook.result.current} />);
    pointer(view.getByTestId("strip"), "pointerdown", 100);
    expect(hook.result.current.waveformHeightDragging).toBe(false);
    hook.rerender({ busy: false });
    act(() => hook.result.current.nudgeWaveformHeight(-500));
    expect([hook.result.current.waveformHeightPx, hook.result.current.waveformRenderHeightPx, hook.result.current.waveformPaintedHeightPx]).toEqual([56, 56, 220]);
    act(() => vi.advanceTimersByTime(DEFERRED_ACK_GUARD_MS));
    expect(hook.result.current.waveformPaintedHeightPx).toBe(56);
  });

  test("a change in the settings window shows at once", () => {
    const { result } = renderHook(() => useWaveformDisplay({ busy: false }));
    act(() => writeWaveformHeightPx(150));
    expect([result.current.waveformHeightPx, result.current.waveformRenderHeightPx]).toEqual([150, 150]);
    act(() => window.localStorage.setItem(WAVEFORM_PREF_KEYS.transcriptFontPx, "20"));
    act(() => writeWaveformHeightPx(151));
    expect(result.current.transcriptFontPx).toBe(20);
  });
});

describe("transcript font and lane rows", () => {
  test("font nudges clamp, the row height follows the font, and the font is stored 180 ms after its last change", () => {
    const { result } = renderHook(() => useWaveformDisplay({ busy: false }));
    expect([result.current.transcriptFontPx, result.current.transcriptRowHeightPx]).toEqual([13, 68]);
    act(() => result.current.nudgeTranscriptFontPx(100));
    expect(result.current.transcriptFontPx).toBe(44);
    act(() => result.current.setTranscriptFontPx(3));
    act(() => result.current.nudgeTranscriptRowHeightPx(8));
    expect(result.current.transcriptFontPx).toBe(transcriptFontPxFromSegmentRowPx(computeSegmentLaneRowPx(11) + 8));
    act(() => vi.advanceTimersByTime(180));
    expect(window.localStorage.getItem(WAVEFORM_PREF_KEYS.transcriptFontPx)).toBe(String(result.current.transcriptFontPx));
  });

  test.each([
    [11, 64],
    [13, 68],
    [20, 88],
    [44, 164],
    [80, 164],
  ])("font %s gives a lane row of %s px", (font, row) => expect(computeSegmentLaneRowPx(font)).toBe(row));

  test("row heights clamp to the rows of fonts 11 and 44 and map back to the nearest, smaller font", () => {
    expect([clampSegmentLaneRowPx(10), clampSegmentLaneRowPx(500)]).toEqual([64, 164]);
    expect(transcriptFontPxFromSegmentRowPx(88)).toBe(20);
    expect(transcriptFontPxFromSegmentRowPx(66)).toBe(11);
  });

  test.each([
    [3, 13],
    [16, 15],
    [-400, 11],
    [-15, 12],
  ])("a font drag of %s px from 13 gives %s", (dy, font) => expect(transcriptFontPxFromDragDelta(13, dy)).toBe(font));

  test("the drag waits for the 4 px threshold and releases on pointer up", () => {
    const el = document.createElement("div");
    el.setPointerCapture = vi.fn();
    el.releasePointerCapture = vi.fn();
    const setFontPx = vi.fn();
    bindTranscriptRowHeightPointerDrag(el, { button: 0, pointerId: 7, clientY: 100 }, { busy: false, readStartFontPx: () => 13, setFontPx });
    pointer(el, "pointermove", 103);
    expect(setFontPx).not.toHaveBeenCalled();
    pointer(el, "pointermove", 116);
    pointer(el, "pointerup", 116);
    pointer(el, "pointermove", 200);
    expect(setFontPx.mock.calls).toEqual([[15]]);
    expect(el.releasePointerCapture).toHaveBeenCalledWith(7);
  });
});
