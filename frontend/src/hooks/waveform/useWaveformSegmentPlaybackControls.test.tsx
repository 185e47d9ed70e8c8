import { renderHook } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import { getStructurePlayheadSec, remapStructurePlayback } from "../../services/waveform/playback/segmentStructurePlaybackBridge";
import { segmentFixture } from "../../test/fixtures";
import { useWaveformSegmentPlaybackControls } from "./useWaveformSegmentPlaybackControls";

const list = (...spans: [number, number][]) => spans.map(([a, b], i) => segmentFixture(`u${i}`, a, b, { idx: i }));

function mount(ready: boolean, displaySec: number) {
  const rig = { ready, segments: list([0, 2], [2, 4]) as readonly SegmentDto[] };
  const { result, unmount } = renderHook(() =>
    useWaveformSegmentPlaybackControls(
      {
        getHost: () => null,
        isReady: () => rig.ready,
        getSegments: () => rig.segments,
        setSegments: (next) => void (rig.segments = next),
        getSelectedIdx: () => 0,
        getDisplaySec: () => displaySec,
        pinDisplay: vi.fn(),
        commitCurrentTime: vi.fn(),
        applyGlobalRate: vi.fn(),
        orderedSegmentSeek: vi.fn(async () => {}),
        nextFrame: vi.fn(),
      },
      vi.fn(),
    ),
  );
  return { rig, result, unmount };
}

describe("the structure bridge of the segment playback surface", () => {
  test("with audio loaded, the playhead is the display time and a split moves the session to the half holding it", () => {
    const { result, unmount } = mount(true, 3.25);
    expect(getStructurePlayheadSec()).toBe(3.25);
    remapStructurePlayback(3.25, list([0, 2], [2, 3], [3, 4]));
    expect(result.current.state.getPlaybackSession()).toEqual({ kind: "segment", idx: 2 });
    unmount();
    expect(getStructurePlayheadSec()).toBe(0);
  });

  test("without audio no segment holds the playhead and no session appears, but the list is kept", () => {
    const { rig, result, unmount } = mount(false, 3.25);
    expect(getStructurePlayheadSec()).toBe(0);
    const next = list([0, 1], [1, 2], [2, 4]);
    remapStructurePlayback(0, next);
    expect(result.current.state.getPlaybackSession()).toBeNull();
    expect(rig.segments.map((s) => s.end_sec)).toEqual([1, 2, 4]);
    unmount();
  });
});
