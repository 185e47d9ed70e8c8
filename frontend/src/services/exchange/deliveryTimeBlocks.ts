// Delivery time blocks: stretches of consecutive segments not interrupted by a frozen one, and how
// the polished paragraphs are split and counted along them.
import type { DocxDeliveryTimeBlockDto } from "../../ipc/exportDocxApi";

export type DeliveryTimeBlock = { startSec: number; endSec: number; segmentCount: number };

type BlockSegment = { idx: number; start_sec: number; end_sec: number; text: string; frozen?: boolean };

export function resolveDocxDeliveryTimeBlocks(segments: readonly BlockSegment[]): DeliveryTimeBlock[] {
  const blocks: DeliveryTimeBlock[] = [];
  let open: BlockSegment[] = [];
  const close = () => {
    if (open.length === 0) return;
    const times = open.flatMap((s) => [s.start_sec, s.end_sec]).filter((t) => Number.isFinite(t));
    if (times.length > 0) {
      const startSec = Math.min(...times);
      const endSec = Math.max(...times);
      if (endSec >= startSec) blocks.push({ startSec, endSec, segmentCount: open.length });
    }
    open = [];
  };
  for (const s of [...segments].sort((a, b) => a.idx - b.idx)) {
    if (s.frozen === true) close();
    else if (s.text.trim() !== "") open.push(s);
  }
  close();
  return blocks;
}

export function toDocxDeliveryTimeBlockPayload(blocks: readonly DeliveryTimeBlock[], unitCounts: readonly number[]): DocxDeliveryTimeBlockDto[] | null {
  if (blocks.length === 0 || unitCounts.length !== blocks.length) return null;
  return blocks.map((b, i) => ({ startSec: b.startSec, endSec: b.endSec, unitCount: unitCounts[i] }));
}

const sortedUnique = (values: Iterable<number>) => [...new Set(values)].sort((a, b) => a - b);

export function mergeExportPolishBreaksWithBlockBoundaries(lineCount: number, breaks: readonly number[], blocks: readonly DeliveryTimeBlock[]): number[] {
  const inRange = (b: number) => b >= 0 && b < lineCount - 1;
  const merged = breaks.filter(inRange);
  if (blocks.length >= 2) {
    let end = 0;
    for (const block of blocks.slice(0, -1)) {
      end += block.segmentCount;
      if (inRange(end - 1)) merged.push(end - 1);
    }
  }
  return sortedUnique(merged);
}

export function resolvePolishParagraphCountsPerBlock(
  paragraphCount: number,
  lineCount: number,
  breaks: readonly number[],
  blocks: readonly DeliveryTimeBlock[],
): number[] {
  const blockOfLine = blocks.flatMap((b, i) => Array<number>(b.segmentCount).fill(i));
  if (blockOfLine.length !== lineCount || paragraphCount === 0) return [paragraphCount];
  const counts = blocks.map(() => 0);
  const sorted = sortedUnique(breaks.filter((b) => b >= 0 && b < lineCount - 1));
  let firstLine = 0;
  for (let p = 0; p < paragraphCount && firstLine < lineCount; p++) {
    counts[blockOfLine[firstLine]] += 1;
    const next = sorted.find((b) => b >= firstLine);
    if (next === undefined) break;
    firstLine = next + 1;
  }
  return counts;
}
