// The waveform scroll profiler: counts and times the audio ticks, viewport frames and canvas
// repaints of the waveform, and writes one line per second and one per scroll burst to the console
// and the desktop log. Switched by a developer storage key; every counting call is one flag test
// while it is off.
import { logDesktop } from "../../log/desktopLog";
import { readStorage, removeStorage, writeStorage } from "../../../utils/safeStorage";

export const WAVEFORM_SCROLL_PROFILE_STORAGE_KEY = "kerno.dev.waveformScrollProfile";
const MAX_LINES = 48;
const TICK_MS = 1000;
const MIN_BURST_MS = 120;
const EMPTY = "[scroll-profile] (no lines yet — enable(), play/scroll/zoom waveform, then print again)";

export type ScrollProfileCounters = {
  audioTicks: number;
  audioDeltaSamples: number;
  audioDeltaSumMs: number;
  audioDeltaMaxMs: number;
  audioHandlerSumMs: number;
  audioHandlerMaxMs: number;
  audioScheduleCalls: number;
  tierFrames: number;
  playbackFrames: number;
  playbackFrameLagSumMs: number;
  playbackFrameLagMaxMs: number;
  playbackSubscriberSumMs: number;
  playbackSubscriberMaxMs: number;
  bandSkipped: number;
  bandRepaint: number;
  bandCspLeftWrites: number;
  minimapViewportWrites: number;
  rulerSkipped: number;
  rulerRepaint: number;
  rulerCspLeftWrites: number;
};

type Bucket = { count: number; sumMs: number; maxMs: number };
type Burst = { active: boolean; startMs: number; tierFrames: number; bandSkipped: number; bandRepaint: number; bandLeftWrites: number; rulerSkipped: number; rulerRepaint: number; rulerLeftWrites: number; minimapWrites: number };

const zeroCounters = (): ScrollProfileCounters => ({
  audioTicks: 0,
  audioDeltaSamples: 0,
  audioDeltaSumMs: 0,
  audioDeltaMaxMs: 0,
  audioHandlerSumMs: 0,
  audioHandlerMaxMs: 0,
  audioScheduleCalls: 0,
  tierFrames: 0,
  playbackFrames: 0,
  playbackFrameLagSumMs: 0,
  playbackFrameLagMaxMs: 0,
  playbackSubscriberSumMs: 0,
  playbackSubscriberMaxMs: 0,
  bandSkipped: 0,
  bandRepaint: 0,
  bandCspLeftWrites: 0,
  minimapViewportWrites: 0,
  rulerSkipped: 0,
  rulerRepaint: 0,
  rulerCspLeftWrites: 0,
});
const zeroBucket = (): Bucket => ({ count: 0, sumMs: 0, maxMs: 0 });
const zeroBurst = (): Burst => ({ active: false, startMs: 0, tierFrames: 0, bandSkipped: 0, bandRepaint: 0, bandLeftWrites: 0, rulerSkipped: 0, rulerRepaint: 0, rulerLeftWrites: 0, minimapWrites: 0 });

let on: boolean | null = null;
let counters = zeroCounters();
let timings = { tierSubscribers: zeroBucket(), bandPaint: zeroBucket(), rulerPaint: zeroBucket() };
let burst = zeroBurst();
const lines: string[] = [];
let tickTimer: ReturnType<typeof setInterval> | null = null;
let lastTickMs = 0;

// Read once per page; the console commands change it.
export function isWaveformScrollProfileEnabled(): boolean {
  on ??= readStorage(WAVEFORM_SCROLL_PROFILE_STORAGE_KEY) === "1";
  return on;
}

function emit(line: string): void {
  lines.push(line);
  if (lines.length > MAX_LINES) lines.splice(0, lines.length - MAX_LINES);
  console.info(line);
  void logDesktop("INFO", line);
}

const add = (b: Bucket, ms: number) => {
  b.count += 1;
  b.sumMs += ms;
  b.maxMs = Math.max(b.maxMs, ms);
};
const avg = (sum: number, n: number) => (n > 0 ? sum / n : 0);
const pair = (sum: number, n: number, max: number, digits: number) => `${avg(sum, n).toFixed(digits)}/${max.toFixed(digits)}ms`;
const bucket = (b: Bucket) => pair(b.sumMs, b.count, b.maxMs, 2);

export function waveformScrollProfileAudioProcess(deltaMs: number | null, handlerMs: number): void {
  if (!isWaveformScrollProfileEnabled()) return;
  counters.audioTicks += 1;
  if (deltaMs !== null) {
    counters.audioDeltaSamples += 1;
    counters.audioDeltaSumMs += deltaMs;
    counters.audioDeltaMaxMs = Math.max(counters.audioDeltaMaxMs, deltaMs);
  }
  counters.audioHandlerSumMs += handlerMs;
  counters.audioHandlerMaxMs = Math.max(counters.audioHandlerMaxMs, handlerMs);
}

export function waveformScrollProfileAudioScheduleCall(): void {
  if (isWaveformScrollProfileEnabled()) counters.audioScheduleCalls += 1;
}

export function waveformScrollProfileBeginBurst(nowMs = performance.now()): void {
  if (!isWaveformScrollProfileEnabled()) return;
  counters.tierFrames += 1;
  if (!burst.active) burst = { ...zeroBurst(), active: true, startMs: nowMs };
  burst.tierFrames += 1;
}

export function waveformScrollProfilePlaybackFrame(frameLagMs: number, subscriberMs: number): void {
  if (!isWaveformScrollProfileEnabled()) return;
  counters.playbackFrames += 1;
  counters.playbackFrameLagSumMs += frameLagMs;
  counters.playbackFrameLagMaxMs = Math.max(counters.playbackFrameLagMaxMs, frameLagMs);
  counters.playbackSubscriberSumMs += subscriberMs;
  counters.playbackSubscriberMaxMs = Math.max(counters.playbackSubscriberMaxMs, subscriberMs);
}

export function waveformScrollProfileTierSubscribers(ms: number): void {
  if (isWaveformScrollProfileEnabled()) add(timings.tierSubscribers, ms);
}

export function waveformScrollProfileBandSkipped(): void {
  if (!isWaveformScrollProfileEnabled()) return;
  counters.bandSkipped += 1;
  burst.bandSkipped += 1;
}

export function waveformScrollProfileBandRepaint(leftWritten: boolean, paintMs?: number): void {
  if (!isWaveformScrollProfileEnabled()) return;
  counters.bandRepaint += 1;
  burst.bandRepaint += 1;
  if (leftWritten) {
    counters.bandCspLeftWrites += 1;
    burst.bandLeftWrites += 1;
  }
  if (paintMs !== undefined) add(timings.bandPaint, paintMs);
}

export function waveformScrollProfileRulerSkipped(leftWritten: boolean): void {
  if (!isWaveformScrollProfileEnabled()) return;
  counters.rulerSkipped += 1;
  burst.rulerSkipped += 1;
  if (leftWritten) {
    counters.rulerCspLeftWrites += 1;
    burst.rulerLeftWrites += 1;
  }
}

export function waveformScrollProfileRulerRepaint(leftWritten: boolean, paintMs?: number): void {
  if (!isWaveformScrollProfileEnabled()) return;
  counters.rulerRepaint += 1;
  burst.rulerRepaint += 1;
  if (leftWritten) {
    counters.rulerCspLeftWrites += 1;
    burst.rulerLeftWrites += 1;
  }
  if (paintMs !== undefined) add(timings.rulerPaint, paintMs);
}

export function waveformScrollProfileMinimapViewportWrite(): void {
  if (!isWaveformScrollProfileEnabled()) return;
  counters.minimapViewportWrites += 1;
  burst.minimapWrites += 1;
}

const pct = (n: number, of: number) => (of > 0 ? Math.round((n / of) * 100) : 0);

// At the end of a scroll burst: one line when the burst lasted at least 120 ms, else its counts
// carry into the next one.
export function waveformScrollProfileMaybeFlushBurst(nowMs = performance.now()): void {
  if (!isWaveformScrollProfileEnabled() || !burst.active || nowMs - burst.startMs < MIN_BURST_MS) return;
  const b = burst;
  emit(
    `[scroll-profile] burst ${Math.round(nowMs - b.startMs)}ms · frames=${b.tierFrames} · band skip=${b.bandSkipped} (${pct(b.bandSkipped, b.tierFrames)}%) repaint=${b.bandRepaint} cspLeft=${b.bandLeftWrites} · ruler skip=${b.rulerSkipped} (${pct(b.rulerSkipped, b.tierFrames)}%) repaint=${b.rulerRepaint} cspLeft=${b.rulerLeftWrites} · minimapVp=${b.minimapWrites}`,
  );
  burst = zeroBurst();
}

// One summary line per second of activity; a quiet second writes nothing.
export function waveformScrollProfileTick(nowMs = performance.now()): string | null {
  const elapsed = Math.max(1, nowMs - lastTickMs);
  lastTickMs = nowMs;
  const c = counters;
  if (c.audioTicks === 0 && c.playbackFrames === 0 && c.tierFrames === 0 && c.rulerRepaint === 0 && c.bandRepaint === 0) return null;
  const t = timings;
  const line =
    `[scroll-profile] tick ${Math.round(elapsed)}ms · audioTicks=${c.audioTicks} audioDelta=${pair(c.audioDeltaSumMs, c.audioDeltaSamples, c.audioDeltaMaxMs, 1)} ` +
    `audioHandler=${pair(c.audioHandlerSumMs, c.audioTicks, c.audioHandlerMaxMs, 2)} schedules=${c.audioScheduleCalls} · playbackFrames=${c.playbackFrames} ` +
    `frameLag=${pair(c.playbackFrameLagSumMs, c.playbackFrames, c.playbackFrameLagMaxMs, 1)} playbackSub=${pair(c.playbackSubscriberSumMs, c.playbackFrames, c.playbackSubscriberMaxMs, 2)} ` +
    `tierSub=${bucket(t.tierSubscribers)} · rulerRepaint=${c.rulerRepaint} rulerPaint=${bucket(t.rulerPaint)} · bandRepaint=${c.bandRepaint} bandPaint=${bucket(t.bandPaint)} · ` +
    `minimapVp=${c.minimapViewportWrites} · tierFrames=${c.tierFrames}`;
  emit(line);
  counters = zeroCounters();
  timings = { tierSubscribers: zeroBucket(), bandPaint: zeroBucket(), rulerPaint: zeroBucket() };
  return line;
}

function startTick(): void {
  if (tickTimer !== null) return;
  lastTickMs = performance.now();
  tickTimer = setInterval(() => void waveformScrollProfileTick(), TICK_MS);
}

function stopTick(): void {
  if (tickTimer !== null) clearInterval(tickTimer);
  tickTimer = null;
}

function reset() {
  counters = zeroCounters();
  timings = { tierSubscribers: zeroBucket(), bandPaint: zeroBucket(), rulerPaint: zeroBucket() };
  burst = zeroBurst();
}

const HELP = [
  "1. __kernoScrollProfile.enable()",
  "2. 打开 Editor，播放/横滚/缩放波形",
  "3. __kernoScrollProfile.print() 或 __kernoScrollProfile.recent()",
  "audioTicks≈60 且 playbackFrames低 = 本仓调度慢；audioTicks低 = 上游/rAF被饿住",
];

export function createWaveformScrollProfileConsole() {
  return {
    help: () => {
      for (const l of HELP) console.info(l);
      return { message: HELP.join("\n") };
    },
    enable: () => {
      writeStorage(WAVEFORM_SCROLL_PROFILE_STORAGE_KEY, "1");
      on = true;
      reset();
      startTick();
      const message = "[scroll-profile] enabled";
      emit(message);
      return { enabled: true, message, next: "play/scroll/zoom waveform then __kernoScrollProfile.print()" };
    },
    disable: () => {
      stopTick();
      on = false;
      removeStorage(WAVEFORM_SCROLL_PROFILE_STORAGE_KEY);
      reset();
      const message = "[scroll-profile] disabled";
      emit(message);
      return { enabled: false, message };
    },
    enabled: () => isWaveformScrollProfileEnabled(),
    counters: () => ({ ...counters }),
    recent: () => [...lines],
    print: () => {
      if (lines.length === 0) {
        console.info(EMPTY);
        return { lines: [] as string[], counters: { ...counters }, message: EMPTY };
      }
      for (const l of lines) console.info(l);
      return { lines: [...lines], counters: { ...counters } };
    },
    reset: () => {
      reset();
      return { ok: true, counters: { ...counters } };
    },
  };
}

export function installWaveformScrollProfileConsole(): void {
  (window as unknown as { __kernoScrollProfile?: unknown }).__kernoScrollProfile = createWaveformScrollProfileConsole();
  if (isWaveformScrollProfileEnabled()) startTick();
}

// Test seam: forget the cached switch, the lines and the counters.
export function resetWaveformScrollProfileForTests(): void {
  stopTick();
  on = null;
  lines.length = 0;
  lastTickMs = 0;
  reset();
}
