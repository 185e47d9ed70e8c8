import { invoke, type Channel } from "./core";

export type NativeAudioSnapshot = { playing: boolean; currentTimeSec: number; durationSec: number; rate: number; path: string };

export type NativeAudioEvent =
  | { event: "ready"; data: { durationSec: number } }
  | { event: "playing" }
  | { event: "paused" }
  | { event: "seeked"; data: { sec: number } }
  | { event: "timeUpdate"; data: { sec: number } }
  | { event: "ended" }
  | { event: "underrun"; data: { consecutive: number } }
  | { event: "deviceChanged"; data: { message: string } }
  | { event: "error"; data: { message: string } };

export async function nativeAudioLoad(
  path: string,
  durationSec: number,
  onEvent: Channel<NativeAudioEvent>,
): Promise<NativeAudioSnapshot> {
  return invoke<NativeAudioSnapshot>("native_audio_load", { path, durationSec, onEvent });
}

// With `untilSec` (a segment's end) the engine sounds nothing past that point, however late the page's
// own stop there comes; a play without it is unbounded.
export async function nativeAudioPlay(untilSec?: number): Promise<void> {
  return untilSec === undefined ? invoke<void>("native_audio_play") : invoke<void>("native_audio_play", { untilSec });
}

// Moves the end of the play under way (null lifts it) and changes nothing else; while paused the
// engine ignores it.
export async function nativeAudioHold(untilSec: number | null): Promise<void> {
  return untilSec === null ? invoke<void>("native_audio_hold") : invoke<void>("native_audio_hold", { untilSec });
}

export async function nativeAudioPause(): Promise<void> {
  return invoke<void>("native_audio_pause");
}

export async function nativeAudioSeek(timeSec: number): Promise<void> {
  return invoke<void>("native_audio_seek", { timeSec });
}

export async function nativeAudioSetRate(rate: number): Promise<void> {
  return invoke<void>("native_audio_set_rate", { rate });
}

export async function nativeAudioSnapshot(): Promise<NativeAudioSnapshot> {
  return invoke<NativeAudioSnapshot>("native_audio_snapshot");
}

export async function nativeAudioStop(): Promise<void> {
  return invoke<void>("native_audio_stop");
}
