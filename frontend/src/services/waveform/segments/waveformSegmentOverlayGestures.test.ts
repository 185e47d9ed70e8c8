import { describe, expect, test, vi } from "vitest";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { mockOverlayActions } from "../../../test/overlayActions";
import { createWaveformSegmentOverlayController, type OverlayActions, type OverlayModel, type OverlayPointer } from "./waveformSegmentOverlayGestures";

const seg = (start_sec: number, end_sec: number) => ({ start_sec, end_sec, text: "", uid: null }) as unknown as SegmentDto;

// The tier at client x 0 and not scrolled: 1000 px for 100 s unless a test changes it.
function setup(model: Partial<OverlayModel> = {}) {
  const m: OverlayModel = {
    disabled: false,
    segments: [seg(10, 20), seg(20, 22), seg(22, 30), seg(50, 60)],
    durationSec: 100,
    timelineWidthPx: 1000,
    layoutHeightPx: 100,
    primaryIdx: 0,
    playheadSec: 95,
    createEnabled: true,
    visibleIndexSet: null,
    ...model,
  };
  let now = 1000;
  const a = {
    ...mockOverlayActions((x: number) => (x * m.durationSec) / m.timelineWidthPx),
    showDraft: vi.fn(),
    showCreatePreview: vi.fn(),
    now: () => now,
  } satisfies OverlayActions;
  a.selectedIndices.mockReturnValue([0]);
  const c = createWaveformSegmentOverlayController(() => m, a);
  return { c, a, m, tick: (ms: number) => void (now += ms) };
}

const ptr = (clientX: number, o: Partial<OverlayPointer> = {}): OverlayPointer => ({ pointerId: 1, clientX, button: 0, shiftKey: false, altKey: false, metaKey: false, ctrlKey: false, ...o });

describe("segment gestures", () => {
  test("a press and release within 4 px is a tap even when the pointer wandered 3 px", () => {
    const { c, a } = setup();
    expect(c.pressSegment(0, ptr(150))).toBe(true);
    c.move(ptr(153));
    c.release(ptr(153));
    expect(a.selectGestureDown).toHaveBeenCalledWith(0, expect.stringMatching(/^wfseg-\d+$/));
    expect(a.selectGestureUp).toHaveBeenCalledWith(expect.objectContaining({ idx: 0, pointerTimeSec: 15, viewportSyncedOnDown: true }));
    expect(a.commitBounds).not.toHaveBeenCalled();
    expect(c.interaction()).toBe("committed");
  });

  test("dragging the end edge commits new bounds; over a short neighbour it eats it and pushes the next", () => {
    const { c, a } = setup();
    // The end edge of segment 0 is at 200 px; the press is 2 px inside it.
    c.pressSegment(0, ptr(198));
    expect(a.selectGestureDown).not.toHaveBeenCalled();
    c.move(ptr(240));
    expect(a.showDraft).toHaveBeenLastCalledWith({ idx: 0, startSec: 10, endSec: 24.2, neighborPatches: [{ idx: 2, startSec: 24.2, endSec: 30 }], pendingDeleteIndices: [1] });
    c.release(ptr(240));
    expect(a.commitBounds).toHaveBeenCalledWith(0, 10, 24.2, { neighborPatches: [{ idx: 2, startSec: 24.2, endSec: 30 }], deleteIndices: [1] });
    expect(a.showDraft).toHaveBeenLastCalledWith(null);
  });

  test("an edge snaps onto a near target; with Alt it does not", () => {
    const { c, a } = setup();
    c.pressSegment(3, ptr(599));
    c.move(ptr(947, { altKey: true }));
    c.release(ptr(947, { altKey: true }));
    expect(a.commitBounds).toHaveBeenLastCalledWith(3, 50, 94.8, undefined);
    c.pressSegment(3, ptr(599));
    c.move(ptr(947));
    c.release(ptr(947));
    expect(a.commitBounds).toHaveBeenLastCalledWith(3, 50, 95, undefined);
  });

  test("dragging back to the starting place selects instead of committing", () => {
    const { c, a } = setup();
    c.pressSegment(3, ptr(550));
    c.move(ptr(580));
    c.move(ptr(550));
    c.release(ptr(550));
    expect(a.commitBounds).not.toHaveBeenCalled();
    expect(a.selectGestureUp).toHaveBeenCalledTimes(1);
  });

  test("losing the window focus during a drag removes the draft and commits nothing", () => {
    const { c, a } = setup();
    c.pressSegment(3, ptr(550));
    c.move(ptr(600));
    expect(c.cancel()).toBe(true);
    expect(c.interaction()).toBe("cancelled");
    c.release(ptr(600));
    expect(a.commitBounds).not.toHaveBeenCalled();
    expect(a.showDraft).toHaveBeenLastCalledWith(null);
    expect(c.cancel()).toBe(false);
  });

  test("a click after a handled gesture is swallowed for 700 ms", () => {
    const { c, a, tick } = setup();
    c.pressSegment(3, ptr(550));
    c.release(ptr(550));
    c.click(3, ptr(550));
    expect(a.selectGestureUp).toHaveBeenCalledTimes(1);
    tick(701);
    c.click(3, ptr(552));
    expect(a.selectGestureUp).toHaveBeenCalledTimes(2);
  });

  test("a double click plays the segment from the pointer, selecting it first", () => {
    const { c, a } = setup();
    c.doubleClick(3, ptr(555));
    expect(a.selectWithModifiers).toHaveBeenCalledWith(3, { shiftKey: false, toggle: false });
    expect(a.playSegment).toHaveBeenCalledWith(3, 55.5);
  });

  test("a disabled overlay or another button ignores presses", () => {
    expect(setup({ disabled: true }).c.pressSegment(0, ptr(150))).toBe(false);
    expect(setup().c.pressSegment(0, ptr(150, { button: 2 }))).toBe(false);
  });
});

describe("blank waveform gestures", () => {
  test("a lasso over empty waveform of at least 0.05 s creates a segment trimmed into the gap", () => {
    const { c, a } = setup();
    expect(c.pressBlank(ptr(350), 10)).toBe("lasso");
    expect(a.seekBlank).toHaveBeenCalledWith(35);
    c.move(ptr(420));
    expect(a.showCreatePreview).toHaveBeenLastCalledWith({ startSec: 35, endSec: 42 });
    c.release(ptr(420));
    expect(a.createRange).toHaveBeenCalledWith(35, 42, "trim");
    expect(a.showCreatePreview).toHaveBeenLastCalledWith(null);
  });

  test("a lasso that overlaps an existing segment is trimmed against it", () => {
    const { c, a } = setup({ segments: [seg(10, 20), seg(50, 60)] });
    c.pressBlank(ptr(350), 10);
    c.move(ptr(450));
    c.release(ptr(450));
    expect(a.createRange).toHaveBeenCalledWith(35, 45, "trim");
  });

  test("a lasso shorter than 0.05 s seeks to the release time", () => {
    const { c, a } = setup({ timelineWidthPx: 100_000 });
    // 100,000 px for 100 s: 5 px is 0.005 s.
    c.pressBlank({ ...ptr(35_000) }, 10);
    c.move(ptr(35_040));
    c.release(ptr(35_040));
    expect(a.createRange).not.toHaveBeenCalled();
    expect(a.seekBlank).toHaveBeenLastCalledWith(35.04);
  });

  test("a lasso over segments selects them; with Shift the earlier selection stays and the first new hit is primary", () => {
    const { c, a } = setup();
    c.pressBlank(ptr(400, { shiftKey: true }), 10);
    expect(a.seekBlank).not.toHaveBeenCalled();
    c.move(ptr(120, { shiftKey: true }));
    c.release(ptr(120, { shiftKey: true }));
    // The press at 40 s is blank; the range 12..40 s hits segments 0, 1 and 2.
    expect(a.selectIndices).toHaveBeenCalledWith([0, 1, 2], 1);
  });

  test("a press on blank waveform that hits a narrow segment's widened box grabs the segment", () => {
    const { c, a } = setup({ segments: [seg(10, 10.5)] });
    expect(c.pressBlank(ptr(107), 10)).toBe("segment");
    expect(a.showDraft).toHaveBeenCalled();
    expect(c.pressBlank(ptr(107), 150)).toBe("lasso");
  });

  test("a tap on blank waveform clears a multi-selection instead of seeking again", () => {
    const { c, a } = setup();
    a.isMultiSelectActive.mockReturnValue(true);
    c.pressBlank(ptr(400), 10);
    c.release(ptr(400));
    expect(a.clearMultiSelection).toHaveBeenCalled();
    expect(a.seekBlank).toHaveBeenCalledTimes(1);
  });

  test("without creating by drag a press only seeks", () => {
    const { c, a } = setup({ createEnabled: false });
    expect(c.pressBlank(ptr(400), 10)).toBe("seek");
    expect(a.seekBlank).toHaveBeenCalledWith(40);
    expect(c.dragging()).toBe(false);
  });
});
