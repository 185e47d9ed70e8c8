type Mark = [string, number, number];
const w = globalThis as unknown as { __TM?: Mark[] };
export function tm(label: string): () => void {
  const t = performance.now();
  return () => {
    (w.__TM ??= []).push([label, Math.round(t), Math.round((performance.now() - t) * 10) / 10]);
  };
}
