// Reading what SDL's "disk" driver captured (float stereo at 48 kHz) while a recording of stepped
// tones played: which tone was heard where in the capture.
import { readFile, stat } from "node:fs/promises";

export const CAPTURE_RATE = 48000;
const BYTES_PER_FRAME = 8;

// Frames captured so far.
export async function captureFrames(path: string): Promise<number> {
  return Math.floor((await stat(path)).size / BYTES_PER_FRAME);
}

// The capture's left channel from frame `fromFrame` on.
export async function captureLeft(path: string, fromFrame = 0): Promise<Float32Array> {
  const bytes = (await readFile(path)).subarray(fromFrame * BYTES_PER_FRAME);
  const frames = Math.floor(bytes.length / BYTES_PER_FRAME);
  const left = new Float32Array(frames);
  for (let i = 0; i < frames; i++) left[i] = bytes.readFloatLE(i * BYTES_PER_FRAME);
  return left;
}

// The index in `tones` of the tone with the most energy in `n` samples of `left` from `start`.
export function dominantTone(left: Float32Array, start: number, n: number, tones: readonly number[]): number {
  let best = 0;
  let bestPower = -1;
  tones.forEach((f, index) => {
    const coeff = 2 * Math.cos((2 * Math.PI * f) / CAPTURE_RATE);
    let s1 = 0;
    let s2 = 0;
    for (let i = start; i < start + n && i < left.length; i++) {
      const s0 = left[i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = index;
    }
  });
  return best;
}

// The audible windows of `windowFrames` every `hopFrames`, each with the index of its tone.
function toneWindows(left: Float32Array, tones: readonly number[], windowFrames: number, hopFrames: number) {
  const windows: { frame: number; tone: number }[] = [];
  for (let start = 0; start + windowFrames <= left.length; start += hopFrames) {
    let peak = 0;
    for (let i = start; i < start + windowFrames; i++) peak = Math.max(peak, Math.abs(left[i]));
    if (peak >= 0.1) windows.push({ frame: start, tone: dominantTone(left, start, windowFrames, tones) });
  }
  return windows;
}

// Frames of `left` in 10 ms windows that sound (a peak of at least 0.1).
export function audibleFrames(left: Float32Array): number {
  const windowFrames = CAPTURE_RATE / 100;
  let frames = 0;
  for (let start = 0; start < left.length; start += windowFrames) {
    const end = Math.min(start + windowFrames, left.length);
    let peak = 0;
    for (let i = start; i < end; i++) peak = Math.max(peak, Math.abs(left[i]));
    if (peak >= 0.1) frames += end - start;
  }
  return frames;
}

// The tones heard, in order: one entry per run of audible 0.1 s windows with the same tone. Runs of
// a single window (the few milliseconds an end stop lets through) are left out.
export function heardTones(left: Float32Array, tones: readonly number[]): number[] {
  const runs: { tone: number; windows: number }[] = [];
  for (const { tone } of toneWindows(left, tones, CAPTURE_RATE / 10, CAPTURE_RATE / 10)) {
    const last = runs.at(-1);
    if (last?.tone === tones[tone]) last.windows += 1;
    else runs.push({ tone: tones[tone], windows: 1 });
  }
  const heard: number[] = [];
  for (const run of runs) if (run.windows > 1 && heard.at(-1) !== run.tone) heard.push(run.tone);
  return heard;
}

// The capture frames where the tone heard steps from one tone of the list to the next one, each
// with the index of the tone stepped into (20 ms windows every 5 ms; the step sits between two).
export function toneSteps(left: Float32Array, tones: readonly number[]): { frame: number; into: number }[] {
  const windowFrames = CAPTURE_RATE / 50;
  const windows = toneWindows(left, tones, windowFrames, CAPTURE_RATE / 200);
  const steps: { frame: number; into: number }[] = [];
  for (let i = 1; i < windows.length; i++) {
    const [a, b] = [windows[i - 1], windows[i]];
    if (b.tone === a.tone + 1 && b.frame - a.frame <= windowFrames) steps.push({ frame: b.frame + windowFrames / 2, into: b.tone });
  }
  return steps;
}
