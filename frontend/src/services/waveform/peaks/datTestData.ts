// Builds level files in the backend's byte layout for tests.
export function encodeDat({ sampleRate, scale, pairs, version = 2 }: { sampleRate: number; scale: number; pairs: [number, number][]; version?: 1 | 2 }): ArrayBuffer {
  const header = version === 2 ? 24 : 20;
  const view = new DataView(new ArrayBuffer(header + pairs.length * 4));
  view.setInt32(0, version, true);
  view.setUint32(4, 0, true);
  view.setInt32(8, sampleRate, true);
  view.setInt32(12, scale, true);
  view.setUint32(16, pairs.length, true);
  if (version === 2) view.setInt32(20, 1, true);
  pairs.forEach(([lo, hi], i) => {
    view.setInt16(header + 4 * i, lo, true);
    view.setInt16(header + 4 * i + 2, hi, true);
  });
  return view.buffer;
}
