import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { PeakCache } from "../../services/waveform/peaks/PeakCache";
import type { WaveformWidgetLike } from "../../services/waveform/widget/waveformWidget";
import { describeWidgetGeometry, neededWidgetCanvasCount } from "../../services/waveform/widget/widgetGeometryLog";
import { createWaveformZoomProfileConsole, WAVEFORM_ZOOM_PROFILE_KEY } from "../../services/waveform/viewport/waveformZoomProfile";
import { flushTierScrollFrame } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { createWaveformAppliedZoomState, markAppliedPeaks } from "../../services/waveform/viewport/waveformAppliedZoom";
import { useWaveformScrollPinnedLayers } from "./waveformScrollPinnedLayers";
import { syncWaveformWidgetHeight, takeAppliedWaveformHeight } from "./useWaveformHeightSync";
import { useWaveformTimelineDurationSync, type TimelineDurationInput } from "./useWaveformTimelineDuration";
import { useWaveformZoomSync } from "./useWaveformZoomSync";

afterEach(() => window.localStorage.clear());

function widgetWith(setOptions: (patch: unknown) => void, geometry = { scrollWidth: 0, clientWidth: 0 }): WaveformWidgetLike {
  const scroll = document.createElement("div");
  Object.defineProperty(scroll, "scrollWidth", { value: geometry.scrollWidth });
  Object.defineProperty(scroll, "clientWidth", { value: geometry.clientWidth });
  const canvases = document.createElement("div");
  canvases.append(document.createElement("canvas"), document.createElement("canvas"));
  return {
    options: {},
    getDuration: () => 61.25,
    setOptions,
    getWrapper: () => document.createElement("div"),
    getDecodedData: () => ({ length: 8000 * 30, sampleRate: 8000 }),
    on: () => () => {},
    renderer: { scrollContainer: scroll, canvasWrapper: canvases },
  };
}

describe("waveform height handed to the widget", () => {
  const cells = () => ({ appliedHeight: { current: 220 as number | null }, pendingHeight: { current: null as number | null } });

  test("a new height becomes pending and is set; the next render applies it", () => {
    const setOptions = vi.fn();
    const container = document.createElement("div");
    const c = cells();
    syncWaveformWidgetHeight({ widget: widgetWith(setOptions), container, heightPx: 180, ready: true, disabled: false, ...c });
    expect(container.classList.contains("bg-transparent")).toBe(true);
    expect(setOptions).toHaveBeenCalledWith({ height: 180 });
    expect(takeAppliedWaveformHeight(c.appliedHeight, c.pendingHeight)).toBe(180);
    expect([c.appliedHeight.current, c.pendingHeight.current]).toEqual([180, null]);
    expect(takeAppliedWaveformHeight(c.appliedHeight, c.pendingHeight)).toBeNull();
  });

  test.each([
    ["not ready", { ready: false }],
    ["disabled", { disabled: true }],
    ["the applied height", { heightPx: 220 }],
  ])("nothing is set when %s", (_name, patch) => {
    const setOptions = vi.fn();
    const c = cells();
    syncWaveformWidgetHeight({ widget: widgetWith(setOptions), container: null, heightPx: 180, ready: true, disabled: false, ...c, ...patch });
    expect(setOptions).not.toHaveBeenCalled();
    expect(c.pendingHeight.current).toBeNull();
  });

  test("a widget that throws drops the pending height", () => {
    const c = cells();
    const throwing = () => {
      throw new Error("gone");
    };
    syncWaveformWidgetHeight({ widget: widgetWith(throwing), container: null, heightPx: 180, ready: true, disabled: false, ...c });
    expect(c.pendingHeight.current).toBeNull();
  });
});

describe("widget diagnostics", () => {
  test("the geometry line", () => {
    const widget = widgetWith(() => {}, { scrollWidth: 20_000, clientWidth: 1000 });
    expect(describeWidgetGeometry(widget, "ws_ready", "dur=61.3")).toBe(
      "[wf-geom] ws_ready dur=61.3 ws_dur=61.3 decoded_dur=30.0 channel_sec=30.0 scrollW=20000 clientW=1000 scrollLeft=0 drawn=2 needed=20 scrollable=true",
    );
    expect([neededWidgetCanvasCount(0, 100), neededWidgetCanvasCount(20_000, 10_000), neededWidgetCanvasCount(500, 1000)]).toEqual([1, 3, 1]);
  });

  test("the zoom profile console switches the stored flag and keeps its lines", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const profile = createWaveformZoomProfileConsole();
    profile.print();
    expect(info).toHaveBeenLastCalledWith("[wf-profile] (no lines yet — run enable(), then zoom)");
    profile.enable();
    expect([profile.enabled(), window.localStorage.getItem(WAVEFORM_ZOOM_PROFILE_KEY)]).toEqual([true, "1"]);
    profile.disable();
    expect([profile.enabled(), window.localStorage.getItem(WAVEFORM_ZOOM_PROFILE_KEY)]).toEqual([false, null]);
    expect(profile.recent().slice(-2).map((l) => l.split(" ")[1])).toEqual(["enabled", "disabled"]);
    for (let i = 0; i < 60; i++) profile.disable();
    expect(profile.recent()).toHaveLength(48);
    info.mockRestore();
  });

  test("zoom synchronisation is off: peaks count as applied only with a ready widget, a cache and the stub applied", () => {
    const applied = createWaveformAppliedZoomState(56);
    const cache = {} as PeakCache;
    const { result, rerender } = renderHook((p: { ready: boolean; peakCache: PeakCache | null }) => useWaveformZoomSync({ enabled: false, applied, ...p }), {
      initialProps: { ready: true, peakCache: cache as PeakCache | null },
    });
    expect(result.current.peaksApplied).toBe(false);
    markAppliedPeaks(applied, true, 0, 60);
    rerender({ ready: true, peakCache: null });
    expect(result.current.peaksApplied).toBe(false);
    rerender({ ready: true, peakCache: cache });
    expect([result.current.peaksApplied, result.current.peaksHotSwitchPending]).toEqual([true, false]);
    const seq = result.current.loadSeq.current;
    result.current.cancelInFlightZoom();
    expect(result.current.loadSeq.current).toBe(seq + 1);
  });
});

describe("pinned layers and the timeline duration", () => {
  test("pinned layers follow the tier scroll by a transform, at once and on every tier frame", () => {
    const tier = document.createElement("div");
    const layer = { current: document.createElement("div") };
    const layers = [layer];
    tier.scrollLeft = 0;
    renderHook(() => useWaveformScrollPinnedLayers(layers, { current: tier }, null, null));
    expect(layer.current.style.transform).toBe("translate3d(0px, 0px, 0px)");
    Object.defineProperty(tier, "scrollLeft", { value: 345, configurable: true });
    act(() => flushTierScrollFrame({ force: true }));
    expect(layer.current.style.transform).toBe("translate3d(345px, 0px, 0px)");
  });

  test("the resolved duration restarts at 0 for another file and takes the widget's, else the peak status' duration", () => {
    const base: TimelineDurationInput = { projectId: "p", fileId: "a", mediaUrl: "/a", wsDurationSec: 0, wsReady: false, peaksStatusDurationSec: 59.9, peakCacheKey: null };
    const { result, rerender } = renderHook((p: TimelineDurationInput) => useWaveformTimelineDurationSync(p), { initialProps: base });
    expect(result.current).toBe(59.9);
    rerender({ ...base, wsDurationSec: 60, wsReady: true });
    expect(result.current).toBe(60);
    rerender({ ...base, fileId: "b", mediaUrl: "/b", peaksStatusDurationSec: null });
    expect(result.current).toBe(0);
  });
});
