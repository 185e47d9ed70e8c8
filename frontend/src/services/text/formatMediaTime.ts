// Media positions as time codes: "m:ss" below an hour, "h:mm:ss" from an hour on.

const pad2 = (n: number) => String(n).padStart(2, "0");

export function formatMediaTime(seconds: number): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "0:00";
  const secs = Math.floor(seconds % 60);
  const mins = Math.floor((seconds / 60) % 60);
  const hours = Math.floor(seconds / 3600);
  return hours > 0 ? `${hours}:${pad2(mins)}:${pad2(secs)}` : `${mins}:${pad2(secs)}`;
}

export function segmentStartSec(segment: { start_sec: number; end_sec: number }): number {
  return Math.min(segment.start_sec, segment.end_sec);
}
