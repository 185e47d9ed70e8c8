import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Channel } from "../../../../ipc/core";
import type { NativeAudioEvent, NativeAudioSnapshot } from "../../../../ipc/nativeAudioApi";
import { computeSmoothDisplayStep, createNativeAudioPlaybackTransport, type NativeAudioCommands, type PlaybackTransport } from "./nativeAudioPlaybackTransport";

// A fake engine: commands are recorded, events are sent by the test through the load's channel.
function fakeEngine() {
  let channel: Channel<NativeAudioEvent> | null = null;
  const snapshot: NativeAudioSnapshot = { playing: false, currentTimeSec: 0, durationSec: 30, rate: 1, path: "/m/a.wav" };
  const commands = {
    load: vi.fn(async (_p: string, _d: number, ch: Channel<NativeAudioEvent>) => {
      channel = ch;
      return { ...snapshot };
    }),
    play: vi.fn(async (_untilSec?: number) => {}),
    hold: vi.fn(async (_untilSec: number | null) => {}),
    pause: vi.fn(async () => {}),
    seek: vi.fn(async (_t: number) => {}),
    setRate: vi.fn(async (_r: number) => {}),
    snapshot: vi.fn(async () => ({ ...snapshot })),
    stop: vi.fn(async () => {}),
  } satisfies NativeAudioCommands;
  return {
    commands,
    snapshot,
    send: (event: NativeAudioEvent) => channel?.onmessage(event),
  };
}

let engine: ReturnType<typeof fakeEngine>;
let transport: PlaybackTransport;
const now = () => Date.now();

async function loaded(): Promise<PlaybackTransport> {
  const t = createNativeAudioPlaybackTransport({ commands: engine.commands, now });
  await t.load({ mediaDiskPath: "/m/a.wav", durationSec: 30 });
  return t;
}

beforeEach(async () => {
  vi.useFakeTimers();
  engine = fakeEngine();
  transport = await loaded();
});
afterEach(() => vi.useRealTimers());

describe("play and pause acknowledgements", () => {
  test("a missing 'playing' event with a playing snapshot counts as playing, without an error", async () => {
    const errors: string[] = [];
    const plays: number[] = [];
    transport.subscribe({ onError: (m) => errors.push(m), onPlay: () => plays.push(1) });
    engine.snapshot.playing = true;
    const play = transport.play();
    await vi.advanceTimersByTimeAsync(2000);
    await play;
    expect(transport.isPlaying()).toBe(true);
    expect(plays).toEqual([1]);
    expect(errors).toEqual([]);
    expect(engine.commands.snapshot).toHaveBeenCalledTimes(1);
  });

  test("four failed snapshots reject play with the time-out text and report it once", async () => {
    const errors: string[] = [];
    transport.subscribe({ onError: (m) => errors.push(m) });
    engine.commands.snapshot.mockRejectedValue("引擎无响应");
    const play = transport.play();
    const outcome = expect(play).rejects.toThrow("native audio play timed out");
    await vi.advanceTimersByTimeAsync(2000 + 3 * 250 + 10);
    await outcome;
    expect(engine.commands.snapshot).toHaveBeenCalledTimes(4);
    expect(errors).toEqual(["native audio play timed out"]);
  });

  test("a segment's play hands its end to the engine; a plain play names none", async () => {
    const bounded = transport.play(12.5);
    engine.send({ event: "playing" });
    await bounded;
    expect(engine.commands.play).toHaveBeenLastCalledWith(12.5);
    const paused = transport.pause();
    engine.send({ event: "paused" });
    await paused;
    const plain = transport.play();
    engine.send({ event: "playing" });
    await plain;
    expect(engine.commands.play).toHaveBeenLastCalledWith(undefined);
    // Moving or lifting the end is no play: it waits for no acknowledgement and sends nothing else.
    await transport.hold(13);
    await transport.hold(null);
    expect(engine.commands.hold.mock.calls).toEqual([[13], [null]]);
    expect(engine.commands.play).toHaveBeenCalledTimes(2);
  });

  test("pause is acknowledged by 'paused' and freezes at the display, not at the older update", async () => {
    const play = transport.play();
    engine.send({ event: "playing" });
    await play;
    engine.send({ event: "timeUpdate", data: { sec: 1.0 } });
    vi.advanceTimersByTime(16);
    transport.getDisplayTime();
    vi.advanceTimersByTime(24);
    const display = transport.getDisplayTime();
    expect(display).toBeGreaterThan(1.0);
    const pause = transport.pause();
    engine.send({ event: "paused" });
    await pause;
    expect(transport.isPlaying()).toBe(false);
    expect(transport.getCurrentTime()).toBeCloseTo(display, 3);
    expect(transport.getDisplayTime()).toBeCloseTo(display, 3);
  });

  test("an error event rejects the waiting command with its message", async () => {
    const play = transport.play();
    const outcome = expect(play).rejects.toThrow("设备忙");
    engine.send({ event: "error", data: { message: "设备忙" } });
    await outcome;
  });
});

describe("seeks", () => {
  test("three seeks in one turn send only the last and only it is reported", async () => {
    const seeked: number[] = [];
    transport.subscribe({ onSeeked: (s) => seeked.push(s) });
    const all = Promise.all([transport.seek(3), transport.seek(7), transport.seek(11)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.commands.seek.mock.calls).toEqual([[11]]);
    engine.send({ event: "seeked", data: { sec: 11 } });
    await vi.advanceTimersByTimeAsync(200);
    await all;
    expect(seeked).toEqual([11]);
    expect(transport.getDisplayTime()).toBe(11);
  });

  test("seeks 20 ms apart: acknowledgements of the older targets never emit", async () => {
    const seeked: number[] = [];
    transport.subscribe({ onSeeked: (s) => seeked.push(s) });
    void transport.seek(3);
    await vi.advanceTimersByTimeAsync(20);
    void transport.seek(7);
    await vi.advanceTimersByTimeAsync(20);
    void transport.seek(11);
    await vi.advanceTimersByTimeAsync(0);
    engine.send({ event: "seeked", data: { sec: 3 } });
    engine.send({ event: "seeked", data: { sec: 7 } });
    engine.send({ event: "seeked", data: { sec: 11 } });
    await vi.advanceTimersByTimeAsync(3000);
    expect(seeked).toEqual([11]);
  });

  test("an unacknowledged seek releases its optimistic target after the breaker", async () => {
    const seeked: number[] = [];
    transport.subscribe({ onSeeked: (s) => seeked.push(s) });
    const seek = transport.seek(5);
    await vi.advanceTimersByTimeAsync(119);
    expect(seeked).toEqual([]);
    await vi.advanceTimersByTimeAsync(2);
    await seek;
    expect(seeked).toEqual([5]);
    expect(transport.getCurrentTime()).toBe(5);
  });

  test("inside the guard a far update is stale and a near one ends the guard", async () => {
    const updates: number[] = [];
    transport.subscribe({ onTimeUpdate: (s) => updates.push(s) });
    void transport.seek(10);
    await vi.advanceTimersByTimeAsync(100);
    engine.send({ event: "timeUpdate", data: { sec: 8.8 } });
    engine.send({ event: "timeUpdate", data: { sec: 10.2 } });
    engine.send({ event: "timeUpdate", data: { sec: 8.8 } });
    expect(updates.filter((s) => s !== 10)).toEqual([10.2, 8.8]);
  });
});

describe("display clock", () => {
  test("never moves backwards on late engine updates while playing", async () => {
    const play = transport.play();
    engine.send({ event: "playing" });
    await play;
    const seen: number[] = [];
    for (let i = 0; i < 60; i++) {
      vi.advanceTimersByTime(16);
      // The engine reports positions that lag by 50 ms, sometimes repeating an older one.
      if (i % 3 === 0) engine.send({ event: "timeUpdate", data: { sec: Math.max(0, (i * 16) / 1000 - 0.05 - (i % 2) * 0.03) } });
      seen.push(transport.getDisplayTime());
    }
    for (let i = 1; i < seen.length; i++) expect(seen[i]).toBeGreaterThanOrEqual(seen[i - 1]);
    expect(seen.at(-1)).toBeGreaterThan(0.8);
  });

  test("the engine time follows a restart the display has run past", async () => {
    const play = transport.play();
    engine.send({ event: "playing" });
    await play;
    await transport.setRate(2);
    // The engine restarts at 0 and reports it while its audio is still priming.
    for (let i = 0; i < 10; i++) {
      vi.advanceTimersByTime(16);
      engine.send({ event: "timeUpdate", data: { sec: 0 } });
      transport.getDisplayTime();
    }
    vi.advanceTimersByTime(100);
    expect(transport.getDisplayTime()).toBeGreaterThan(0.24);
    expect(transport.getEngineTime()).toBeCloseTo(0.2, 2);
  });

  test("setRate(2) continues from the current display and moves at double speed", async () => {
    const play = transport.play();
    engine.send({ event: "playing" });
    await play;
    for (let i = 0; i < 30; i++) {
      vi.advanceTimersByTime(16);
      transport.getDisplayTime();
    }
    const before = transport.getDisplayTime();
    await transport.setRate(2);
    expect(transport.getDisplayTime()).toBeCloseTo(before, 6);
    for (let i = 0; i < 25; i++) {
      vi.advanceTimersByTime(16);
      transport.getDisplayTime();
    }
    expect(transport.getDisplayTime() - before).toBeCloseTo(0.8, 1);
    expect(engine.commands.setRate).toHaveBeenCalledWith(2);
  });

  test("the smoothing step: first frame takes the projection, drift jumps, small lag filters", () => {
    const step = (tvPrev: number, taProjected: number, deltaSec: number) =>
      computeSmoothDisplayStep({ tvPrev, taProjected, deltaSec, rate: 1, tau: 0.1, maxDriftSec: 0.05 });
    expect(step(1, 1.2, 0)).toBe(1.2);
    expect(step(1, 0.5, 0.2)).toBe(1);
    expect(step(1, 1.2, 0.016)).toBe(1.2);
    const filtered = step(1, 1.03, 0.016);
    expect(filtered).toBeGreaterThan(1.016);
    expect(filtered).toBeLessThan(1.03);
    expect(step(1, 0.9, 0.016)).toBeGreaterThanOrEqual(1);
  });

  test("without a known duration the display is not capped", async () => {
    engine = fakeEngine();
    engine.snapshot.durationSec = 0;
    const t = createNativeAudioPlaybackTransport({ commands: engine.commands, now });
    await t.load({ mediaDiskPath: "/m/a.wav", durationSec: 0 });
    engine.send({ event: "playing" });
    engine.send({ event: "timeUpdate", data: { sec: 500 } });
    vi.advanceTimersByTime(50);
    expect(t.getDisplayTime()).toBeGreaterThan(500);
  });

  test("'ended' stops at the duration and reports pause then finish", async () => {
    const order: string[] = [];
    transport.subscribe({ onPause: () => order.push("pause"), onFinish: () => order.push("finish") });
    engine.send({ event: "playing" });
    engine.send({ event: "ended" });
    expect(order).toEqual(["pause", "finish"]);
    expect(transport.getDisplayTime()).toBe(30);
  });
});

describe("dispose", () => {
  test("after dispose load and play reject, the rest do nothing, the engine is stopped", async () => {
    const seen: string[] = [];
    transport.subscribe({ onPlay: () => seen.push("play") });
    transport.dispose();
    expect(engine.commands.stop).toHaveBeenCalledTimes(1);
    await expect(transport.load({ mediaDiskPath: "/m/b.wav", durationSec: 3 })).rejects.toThrow("native audio transport disposed");
    await expect(transport.play()).rejects.toThrow("native audio transport disposed");
    await transport.pause();
    await transport.seek(3);
    await transport.setRate(2);
    engine.send({ event: "playing" });
    expect(seen).toEqual([]);
    expect(engine.commands.seek).not.toHaveBeenCalled();
    expect(engine.commands.setRate).not.toHaveBeenCalled();
  });
});
