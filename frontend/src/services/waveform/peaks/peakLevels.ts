// The four peak levels the backend writes and the choice of level for a scale.

export const PEAK_LOD_LEVELS = [
  { level: 0, pixelsPerSecond: 2 },
  { level: 1, pixelsPerSecond: 20 },
  { level: 2, pixelsPerSecond: 200 },
  { level: 3, pixelsPerSecond: 800 },
] as const;

// The lowest level with at least the requested columns per second; level 3 above 800 px/s.
export function pickPeakLodLevel(pxPerSec: number): number {
  const found = PEAK_LOD_LEVELS.find((l) => l.pixelsPerSecond >= pxPerSec);
  return found ? found.level : PEAK_LOD_LEVELS[PEAK_LOD_LEVELS.length - 1].level;
}
