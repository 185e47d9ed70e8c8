import { afterEach, describe, expect, test, vi } from "vitest";
import { collapseWidgetToMediaOnly } from "./collapseWidgetToMediaOnly";
import { applyWidgetProgressWithoutClip, subscribeWidgetAfterRender, syncWidgetScrollFromTier } from "./widgetProgressCoverage";
import type { WaveformWidgetLike } from "./waveformWidget";
import { logWaveformRenderPath, resetWaveformRenderPathLog, resolveIntendedWaveformMountPath } from "../peaks/waveformRuntimePath";
import { probeWaveformAssetFetchParity } from "../peaks/waveformAssetFetchParity";

const log = vi.hoisted(() => ({ lines: [] as string[] }));
vi.mock("../../log/desktopLog", () => ({
  logRuntimeParity: async (domain: string, message: string, level = "INFO") => void log.lines.push(`${level} parity ${domain}: ${message}`),
}));
vi.mock("../../../ipc/runtime", () => ({ isShellRuntime: () => true }));
vi.mock("../../../ipc/waveformPeaksApi", () => ({ scopedWaveformFileMeta: async () => ({ diskBytes: 1100 }) }));

afterEach(() => {
  log.lines.length = 0;
  vi.unstubAllGlobals();
});

function fakeWidget(duration: number) {
  const wrapper = document.createElement("div");
  const scroll = document.createElement("div");
  scroll.appendChild(wrapper);
  const canvases = document.createElement("div");
  canvases.className = "canvases";
  const progress = document.createElement("div");
  progress.className = "progress";
  wrapper.append(canvases, progress);
  const handlers = new Map<string, () => void>();
  const widget: WaveformWidgetLike & { setOptions: ReturnType<typeof vi.fn> } = {
    options: { minPxPerSec: 56, fillParent: false },
    getDuration: () => duration,
    setOptions: vi.fn((patch) => Object.assign(widget.options, patch)),
    getWrapper: () => wrapper,
    on: (event, handler) => {
      handlers.set(event, handler as () => void);
      return () => handlers.delete(event);
    },
  };
  return { widget, scroll, progress, handlers };
}

describe("widget hosting", () => {
  test.each([0, Number.NaN])("a widget of duration %s is not collapsed", (duration) => {
    const { widget } = fakeWidget(duration);
    expect(collapseWidgetToMediaOnly(widget)).toBe(false);
    expect(widget.setOptions).not.toHaveBeenCalled();
  });

  test("collapsing twice changes the options once, with one stub column", () => {
    const { widget } = fakeWidget(12);
    expect(collapseWidgetToMediaOnly(widget)).toBe(true);
    expect(collapseWidgetToMediaOnly(widget)).toBe(false);
    expect(widget.setOptions).toHaveBeenCalledTimes(1);
    const patch = widget.setOptions.mock.calls[0][0];
    expect({ ...patch, peaks: Array.from(patch.peaks[0]) }).toEqual({ peaks: [0, 0], duration: 12, minPxPerSec: 0, fillParent: true });
  });

  test.each([
    [1.2, "100%"],
    [0.123456789, "12.3457%"],
    [-1, "0%"],
  ])("a progress ratio of %s shows %s", (ratio, width) => {
    const { widget, progress } = fakeWidget(10);
    applyWidgetProgressWithoutClip(widget, ratio);
    expect(progress.style.width).toBe(width);
  });

  test("the tier scroll is pushed into the widget only for moves of half a pixel or more", () => {
    const { widget, scroll } = fakeWidget(10);
    Object.defineProperty(scroll, "scrollWidth", { value: 1000 });
    Object.defineProperty(scroll, "clientWidth", { value: 200 });
    syncWidgetScrollFromTier(widget, 5000);
    expect(scroll.scrollLeft).toBe(800);
    widget.setScroll = vi.fn();
    syncWidgetScrollFromTier(widget, 800.3);
    expect(widget.setScroll).not.toHaveBeenCalled();
  });

  test("both after-render names are subscribed and unsubscribed", () => {
    const { widget, handlers } = fakeWidget(10);
    const seen = vi.fn();
    const off = subscribeWidgetAfterRender(widget, seen);
    handlers.get("rendered")?.();
    handlers.get("redrawcomplete")?.();
    expect(seen).toHaveBeenCalledTimes(2);
    off();
    expect(handlers.size).toBe(0);
  });
});

describe("render diagnostics", () => {
  test("one render path is logged once; a detail writes again; decode warns", () => {
    resetWaveformRenderPathLog();
    const path = resolveIntendedWaveformMountPath({ backgroundPeaksEnabled: true, hasPeakCache: false, peaksUnavailable: true, deferTimedOut: false });
    logWaveformRenderPath(path.path, path.reason);
    logWaveformRenderPath(path.path, path.reason);
    logWaveformRenderPath(path.path, path.reason, "dur=3.0");
    expect(log.lines).toEqual([
      "WARN parity waveform: render_path=decode reason=mount_decode_peaks_unavailable",
      "WARN parity waveform: render_path=decode reason=mount_decode_peaks_unavailable dur=3.0",
    ]);
  });

  test.each([
    [1000, "WARN parity waveform: asset_fetch_parity label=L0 disk=1100 fetched=1000 ratio=0.9091"],
    [1050, "INFO parity waveform: asset_fetch_parity label=L0 disk=1100 fetched=1050 ratio=0.9545"],
  ])("a fetch of %s bytes for 1,100 on disk logs %s", async (bytes, line) => {
    vi.stubGlobal("fetch", async () => new Response(new Uint8Array(bytes)));
    await probeWaveformAssetFetchParity("L0", "/p/f_L0.dat", "/asset/x");
    expect(log.lines).toEqual([line]);
  });
});
