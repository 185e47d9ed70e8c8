import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { PlaybackTransport, PlaybackTransportEvents } from "../services/waveform/playback/transport/nativeAudioPlaybackTransport";
import { useNativePlaybackController } from "./useNativePlaybackController";

const log = vi.hoisted(() => ({ lines: [] as string[] }));
vi.mock("../services/log/desktopLog", () => ({ logDesktop: async (level: string, message: string) => void log.lines.push(`${level} ${message}`) }));

function fakeTransport(load: () => Promise<void>) {
  const listeners: PlaybackTransportEvents[] = [];
  const transport = {
    kind: "native",
    load: vi.fn(load),
    subscribe: (h: PlaybackTransportEvents) => {
      listeners.push(h);
      return () => void listeners.splice(listeners.indexOf(h), 1);
    },
    isPlaying: () => false,
    dispose: vi.fn(),
  } as unknown as PlaybackTransport & { dispose: ReturnType<typeof vi.fn> };
  const emit = <K extends keyof PlaybackTransportEvents>(name: K, ...args: unknown[]) => {
    for (const l of [...listeners]) (l[name] as ((...a: unknown[]) => void) | undefined)?.(...args);
  };
  return { transport, emit, listeners };
}

function setup(load: () => Promise<void>, path: string | null = "/media/a.wav") {
  const fake = fakeTransport(load);
  const transportRef = { current: null as PlaybackTransport | null };
  const layoutDurationSecRef = { current: 0 };
  const applyGlobalPlaybackRate = vi.fn();
  const onProgress = vi.fn();
  const hook = renderHook(
    ({ p }) =>
      useNativePlaybackController({ enabled: p !== null, mediaDiskPath: p, layoutDurationSecRef, peakCacheDurationSec: 12, transportRef, applyGlobalPlaybackRate, onProgress, createTransport: () => fake.transport }),
    { initialProps: { p: path } },
  );
  return { ...fake, hook, transportRef, layoutDurationSecRef, applyGlobalPlaybackRate, onProgress };
}

beforeEach(() => void (log.lines.length = 0));

describe("native playback controller", () => {
  test("a load stores the transport, applies the rate, marks ready and logs; events reach the page", async () => {
    const r = setup(async () => {});
    await waitFor(() => expect(r.hook.result.current.audioReady).toBe(true));
    expect(r.transport.load).toHaveBeenCalledWith({ mediaDiskPath: "/media/a.wav", durationSec: 12 });
    expect(r.transportRef.current).toBe(r.transport);
    expect(r.applyGlobalPlaybackRate).toHaveBeenCalledTimes(1);
    expect(log.lines).toContain("INFO [s4] native audio loaded");
    act(() => {
      r.emit("onReady", 7.5);
      r.emit("onPlay");
      r.emit("onTimeUpdate", 1.25);
      r.emit("onUnderrun", 3);
      r.emit("onDeviceChanged", "耳机拔出");
    });
    expect(r.layoutDurationSecRef.current).toBe(7.5);
    expect(r.hook.result.current.playing).toBe(true);
    expect(r.hook.result.current.currentTimeSec).toBe(1.25);
    expect(log.lines).toEqual(expect.arrayContaining(["WARN [s4] audio underrun consecutive=3", "WARN [s4] audio device changed: 耳机拔出"]));
    act(() => r.emit("onError", "设备忙"));
    expect(r.hook.result.current.loadError).toBe("设备忙");
    expect(log.lines).toContain("ERROR native audio: 设备忙");
  });

  test("a play that failed leaves the file playable: it may still seek, and the error goes once it plays", async () => {
    const r = setup(async () => {});
    await waitFor(() => expect(r.hook.result.current.audioReady).toBe(true));
    act(() => r.emit("onError", "native audio play timed out"));
    expect(r.hook.result.current.loadError).toBe("native audio play timed out");
    expect(r.hook.result.current.loadFailed).toBe(false);
    expect(r.hook.result.current.audioReady).toBe(true);
    act(() => r.emit("onPlay"));
    expect(r.hook.result.current.loadError).toBe("");
    expect(r.hook.result.current.playing).toBe(true);
  });

  test.each([
    ["无可用音频输出设备", "无可用音频输出设备"],
    ["", "原生音频引擎加载失败"],
  ])("a rejected load %j shows %j and stays not ready", async (message, shown) => {
    const r = setup(() => Promise.reject(message));
    await waitFor(() => expect(r.hook.result.current.loadError).toBe(shown));
    expect(r.hook.result.current.audioReady).toBe(false);
    expect(r.hook.result.current.loadFailed).toBe(true);
    expect(log.lines.some((l) => l.startsWith("ERROR native audio load failed"))).toBe(true);
  });

  test("another file disposes the transport and ignores its late events", async () => {
    const r = setup(async () => {});
    await waitFor(() => expect(r.hook.result.current.audioReady).toBe(true));
    r.hook.rerender({ p: null });
    expect(r.transport.dispose).toHaveBeenCalledTimes(1);
    expect(r.transportRef.current).toBeNull();
    expect(r.hook.result.current.audioReady).toBe(false);
    expect(r.listeners).toHaveLength(0);
  });
});
