import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { transcriptProjectionStore } from "../../services/editor/transcriptEditorRegistry";
import { segmentFixture } from "../../test/fixtures";
import { mockOverlayActions } from "../../test/overlayActions";
import { WaveformSegmentOverlay, type WaveformSegmentOverlayActions } from "./WaveformSegmentOverlay";
import { WaveformZoomBar } from "./WaveformZoomBar";
import { minimapPlayheadLeftPx } from "./WaveformMinimapStrip";

const segments = [0, 2, 4, 6].map((s, i) => segmentFixture(`u${i}`, s, s + 2, { idx: i, frozen: i === 3 }));

const actions = (): WaveformSegmentOverlayActions => mockOverlayActions((x) => x / 100);

function renderOverlay(a = actions()) {
  const view = render(
    <WaveformSegmentOverlay
      segments={segments}
      durationSec={8}
      timelineWidthPx={800}
      layoutHeightPx={120}
      disabled={false}
      hostSelectedIdx={1}
      createEnabled
      visibleIndexSet={null}
      readPlayheadSec={() => 0}
      actions={a}
    />,
  );
  return { ...view, a };
}

afterEach(() => act(() => transcriptProjectionStore.setState({ primaryIdx: -1, selectedSet: new Set(), rangeAnchor: 0, selectionVersion: 0, metaVersion: 0, lineCount: 0 })));

describe("segment overlay elements", () => {
  test("the selected segment is an element with both edge handles; the others stay on the canvas", () => {
    const { container } = renderOverlay();
    const regions = container.querySelectorAll(".waveform-segment-region");
    expect([...regions].map((r) => r.getAttribute("data-segment-idx"))).toEqual(["1"]);
    expect(regions[0].classList.contains("waveform-segment-region-selected")).toBe(true);
    expect(regions[0].querySelectorAll(".waveform-segment-handle-start, .waveform-segment-handle-end")).toHaveLength(2);
  });

  test("a multi-selection shows each member; a frozen one gets no handles", () => {
    act(() => transcriptProjectionStore.setState({ primaryIdx: 3, selectedSet: new Set([2, 3]), rangeAnchor: 2, selectionVersion: 1, metaVersion: 0, lineCount: 4 }));
    const { container } = renderOverlay();
    const byIdx = (i: number) => container.querySelector(`[data-segment-idx="${i}"]`)!;
    expect(byIdx(2).classList.contains("waveform-segment-region-in-selection")).toBe(true);
    expect(byIdx(3).classList.contains("waveform-segment-region-frozen")).toBe(true);
    expect(byIdx(3).querySelectorAll(".waveform-segment-handle")).toHaveLength(0);
  });

  test("dragging the end handle into the next segment commits the new end with the pushed neighbour", () => {
    const { container, a } = renderOverlay();
    const region = container.querySelector<HTMLElement>('[data-segment-idx="1"]')!;
    fireEvent.pointerDown(region, { pointerId: 1, button: 0, clientX: 398 });
    fireEvent.pointerMove(container.querySelector(".waveform-segment-overlay")!, { pointerId: 1, clientX: 430 });
    fireEvent.pointerUp(container.querySelector(".waveform-segment-overlay")!, { pointerId: 1, clientX: 430 });
    expect(a.commitBounds).toHaveBeenCalledWith(1, 2, 4.32, { neighborPatches: [{ idx: 2, startSec: 4.32, endSec: 6 }], deleteIndices: [] });
  });
});

describe("compact zoom menu", () => {
  test("the 缩放 menu holds the overview, fits and reset, and closes before acting", () => {
    const onFitAll = vi.fn();
    render(
      <WaveformZoomBar
        compactLayout
        disabled={false}
        isReady
        minimapEnabled
        onToggleMinimap={vi.fn()}
        pxPerSec={56}
        layoutIntent="manual"
        viewportWidthPx={1000}
        durationSec={60}
        selectedStartSec={null}
        selectedEndSec={null}
        onFitSelection={vi.fn()}
        onFitAll={onFitAll}
        onResetDefaultZoom={vi.fn()}
        onPxPerSecChange={vi.fn()}
      />,
    );
    expect(screen.getByRole("toolbar", { name: "波形时间轴缩放" }).className).toContain("waveform-zoom-bar-compact");
    fireEvent.click(screen.getByRole("button", { name: "缩放菜单" }));
    const items = screen.getAllByRole("menuitem").map((b) => [b.textContent, (b as HTMLButtonElement).disabled]);
    expect(items).toEqual([
      ["关闭波形总览", false],
      ["适配语段", true],
      ["整段可见", false],
      ["重置缩放", false],
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: "整段可见" }));
    expect(onFitAll).toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "放大" })).toBeTruthy();
  });
});

describe("overview playhead", () => {
  test.each([
    [30, 60, 300, 150],
    [-5, 60, 300, 0],
    [90, 60, 300, 300],
    [10, 0, 300, 0],
  ])("time %f of %f s on %f px sits at %f px", (t, d, w, x) => expect(minimapPlayheadLeftPx(t, d, w)).toBe(x));
});
