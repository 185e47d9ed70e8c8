import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { resolveSegmentControlsLayout, WaveformSegmentPlaybackControls } from "./WaveformSegmentPlaybackControls";
import { WaveformPlaybackRateMenu } from "./WaveformPlaybackRateMenu";
import { WaveformPlaybackScrollFollowModeControl } from "./WaveformPlaybackScrollFollowMode";
import { WaveformPlaybackTime } from "./WaveformPlaybackTime";

describe("rate menu", () => {
  test("opens with faster presets ascending above and slower descending below; picking one reports it", () => {
    const onChange = vi.fn();
    render(<WaveformPlaybackRateMenu variant="global" playbackRate={1} onPlaybackRateChange={onChange} />);
    const trigger = screen.getByRole("button", { name: /1×/ });
    expect(trigger).toHaveAttribute("title", "播放速度 1×");
    fireEvent.click(trigger);
    const faster = screen.getByRole("listbox", { name: "播放速度（更快）" });
    const slower = screen.getByRole("listbox", { name: "播放速度（更慢）" });
    expect([...faster.querySelectorAll("[role=option]")].map((o) => o.textContent)).toEqual(["1.25×", "1.5×", "2×", "3×"]);
    expect([...slower.querySelectorAll("[role=option]")].map((o) => o.textContent)).toEqual(["0.75×", "0.5×", "0.25×"]);
    fireEvent.click(screen.getByRole("option", { name: "1.5×" }));
    expect(onChange).toHaveBeenCalledWith(1.5);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(trigger).toHaveAttribute("aria-busy", "true");
  });

  test("opening at 1.5× and clicking the trigger again returns to 1×; at 1× it just closes; Escape closes", () => {
    const onChange = vi.fn();
    const { rerender } = render(<WaveformPlaybackRateMenu variant="global" playbackRate={1.5} onPlaybackRateChange={onChange} />);
    const trigger = screen.getByRole("button", { name: /1\.5×/ });
    expect(trigger.className).toContain("is-active");
    fireEvent.click(trigger);
    expect(screen.getByRole("option", { name: "1.5×" })).toHaveAttribute("aria-selected", "true");
    fireEvent.click(trigger);
    expect(onChange).toHaveBeenCalledWith(1);
    rerender(<WaveformPlaybackRateMenu variant="global" playbackRate={1} onPlaybackRateChange={onChange} />);
    fireEvent.click(trigger);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.click(trigger);
    fireEvent.click(trigger);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  test("disabled: nothing opens", () => {
    render(<WaveformPlaybackRateMenu variant="global" disabled playbackRate={2} onPlaybackRateChange={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: /2×/ }));
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("toolbar pieces", () => {
  test("the scroll mode control marks the mode and reports a click", () => {
    const onModeChange = vi.fn();
    render(<WaveformPlaybackScrollFollowModeControl mode="center" onModeChange={onModeChange} />);
    expect(screen.getByRole("group", { name: "播放头滚屏方式" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "居中滚屏：播放头固定中线" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByRole("button", { name: "翻页滚屏：接近边缘时翻页" }));
    expect(onModeChange).toHaveBeenCalledWith("edge");
  });

  test("the time label joins time and duration", () => {
    render(<WaveformPlaybackTime timeText="0:03" durationText="1:05:00" />);
    expect(screen.getByText("0:03 / 1:05:00")).toHaveClass("waveform-playback-time");
  });
});

describe("on-waveform segment buttons", () => {
  test.each([
    ["inside the viewport", 2, 4, 100, { visible: true, leftPx: 100, widthPx: 200, showLoop: true }],
    ["clipped at the left edge", 0.5, 1.2, 100, { visible: true, leftPx: 0, widthPx: 20, showLoop: false }],
    ["scrolled out", 0, 0.5, 100, { visible: false, leftPx: 0, widthPx: -50, showLoop: false }],
  ])("%s", (_n, startSec, endSec, scrollLeftPx, expected) => {
    expect(resolveSegmentControlsLayout({ startSec, endSec, timelineWidthPx: 1000, durationSec: 10, scrollLeftPx, viewportWidthPx: 500 })).toEqual(expected);
  });

  test("labels follow the loop and playing flags; clicks reach their handlers", () => {
    const onToggleLoop = vi.fn();
    const onTogglePlay = vi.fn();
    const tierEl = document.createElement("div");
    Object.defineProperty(tierEl, "clientWidth", { value: 500 });
    const props = { segment: { start_sec: 1, end_sec: 3 }, rulerBandHeightPx: 0, timelineWidthPx: 1000, durationSec: 10, tierEl, onToggleLoop, onTogglePlay };
    const { rerender } = render(<WaveformSegmentPlaybackControls {...props} isPlaying={false} loop={false} />);
    fireEvent.click(screen.getByRole("button", { name: "播本语段（至段尾）" }));
    expect(screen.getByRole("button", { name: "开启语段循环播放" })).toHaveAttribute("title", "开启语段循环播放（Ctrl + L）");
    rerender(<WaveformSegmentPlaybackControls {...props} isPlaying loop />);
    fireEvent.click(screen.getByRole("button", { name: "关闭语段循环播放" }));
    expect(screen.getByRole("button", { name: "停止语段播放" })).toBeInTheDocument();
    expect(onTogglePlay).toHaveBeenCalledTimes(1);
    expect(onToggleLoop).toHaveBeenCalledTimes(1);
  });
});
