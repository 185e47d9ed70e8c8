// SRT text for browser tests and benchmarks: one cue per text, back to back, spanSec long each.
const srtTime = (sec: number) => {
  const ms = Math.round(sec * 1000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(ms / 3_600_000))}:${two(Math.floor(ms / 60_000) % 60)}:${two(Math.floor(ms / 1000) % 60)},${String(ms % 1000).padStart(3, "0")}`;
};

export const srtOf = (texts: readonly string[], spanSec: number) =>
  texts.map((t, i) => `${i + 1}\n${srtTime(i * spanSec)} --> ${srtTime((i + 1) * spanSec)}\n${t}\n`).join("\n");
