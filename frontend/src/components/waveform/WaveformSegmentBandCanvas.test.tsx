import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import { flushTierScrollFrame, registerTierScrollFrameMetricsSupplier, schedulePlaybackViewportFrame } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { recordingContext } from "../../test/recordingCanvasContext";
import { WaveformSegmentBandCanvas } from "./WaveformSegmentBandCanvas";

// Three bands of two seconds on a 600 px timeline, all in view.
const segments = [0, 2, 4].map((start, idx) => ({ idx, uid: `u${idx}`, start_sec: start, end_sec: start + 2, text: "", low_confidence: false, frozen: false }) as unknown as SegmentDto);
const viewport = () => ({ scrollLeftPx: 0, viewportWidthPx: 600 });

let fills: { style: string; x: number; w: number }[] = [];
beforeEach(() => {
  const rec = recordingContext();
  fills = rec.fills;
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation((() => rec.ctx) as never);
  registerTierScrollFrameMetricsSupplier(viewport);
});
afterEach(() => {
  registerTierScrollFrameMetricsSupplier(null);
  vi.restoreAllMocks();
});

// The fill of each band in the last paint.
function bandStyles(): string[] {
  const last = fills.slice(-6).filter((f) => f.w > 1);
  return [0, 200, 400].map((x) => last.find((f) => Math.round(f.x) === x)?.style ?? "none");
}

function paintAt(timeSec: number) {
  fills.length = 0;
  act(() => {
    schedulePlaybackViewportFrame(timeSec);
    flushTierScrollFrame();
  });
}

describe("the played tint of the segment bands", () => {
  test("bands whose start the playhead has passed take the visited fill, following the playback frames both ways", () => {
    render(<WaveformSegmentBandCanvas segments={segments} durationSec={6} timelineWidthPx={600} heightPx={80} hostSelectedIdx={-1} readViewport={viewport} />);
    act(() => flushTierScrollFrame({ force: true }));
    const [idle] = bandStyles();
    expect(bandStyles()).toEqual([idle, idle, idle]);

    paintAt(3);
    const [visited] = bandStyles();
    expect(visited).not.toBe(idle);
    expect(bandStyles()).toEqual([visited, visited, idle]);

    // Same frontier: nothing to repaint.
    paintAt(3.5);
    expect(fills).toEqual([]);

    paintAt(1);
    expect(bandStyles()).toEqual([visited, idle, idle]);
  });

  test("before any playback frame the display playhead decides", () => {
    render(<WaveformSegmentBandCanvas segments={segments} durationSec={6} timelineWidthPx={600} heightPx={80} hostSelectedIdx={-1} readViewport={viewport} readPlayheadSec={() => 3} />);
    act(() => flushTierScrollFrame({ force: true }));
    const [visited, , idle] = bandStyles();
    expect(visited).not.toBe(idle);
    expect(bandStyles()).toEqual([visited, visited, idle]);
  });
});
