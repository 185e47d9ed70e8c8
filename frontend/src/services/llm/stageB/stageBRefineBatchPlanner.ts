// Cuts a transcript's proofreadable segments into the batches of stage-B proofreading: a loopback
// server takes smaller batches than a cloud one. Frozen and blank segments are never sent.
import type { PostprocessRuntimeBridge, RefineSegmentItem } from "../../../ipc/postprocessApi";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { isSegmentFrozen } from "../../waveform/playback/frozenPlaybackSkip";
import { isLoopbackHttpUrl, LOOPBACK_PLACEHOLDER_API_KEY } from "../llmRuntimeStorage";

export type StageBRefineBatchLimits = { maxSegments: number; maxChars: number };

export const STAGE_B_REFINE_LOCAL_MAX_SEGMENTS = 8;
export const STAGE_B_REFINE_LOCAL_MAX_CHARS = 3000;
export const STAGE_B_REFINE_CLOUD_MAX_SEGMENTS = 16;
export const STAGE_B_REFINE_CLOUD_MAX_CHARS = 5000;

export type StageBRefinePlan = {
  // Indices of the segments that may change, in list order.
  eligibleIdxs: number[];
  items: RefineSegmentItem[];
  batches: RefineSegmentItem[][];
};

export function segmentDtoToRefineItem(segment: SegmentDto): RefineSegmentItem | null {
  const uid = (segment.uid ?? "").trim();
  if (uid === "" || segment.text.trim() === "") return null;
  return { uid, startSec: segment.start_sec, endSec: segment.end_sec, text: segment.text };
}

export function stageBRefineBatchLimits(bridge: PostprocessRuntimeBridge | undefined): StageBRefineBatchLimits {
  const loopback = bridge !== undefined && (bridge.apiKey === LOOPBACK_PLACEHOLDER_API_KEY || (bridge.allowInsecureHttp === true && isLoopbackHttpUrl(bridge.baseUrl)));
  return loopback
    ? { maxSegments: STAGE_B_REFINE_LOCAL_MAX_SEGMENTS, maxChars: STAGE_B_REFINE_LOCAL_MAX_CHARS }
    : { maxSegments: STAGE_B_REFINE_CLOUD_MAX_SEGMENTS, maxChars: STAGE_B_REFINE_CLOUD_MAX_CHARS };
}

// Greedy, in order; an item longer than the limit forms a batch by itself.
export function splitStageBBatches(items: readonly RefineSegmentItem[], limits: StageBRefineBatchLimits): RefineSegmentItem[][] {
  const batches: RefineSegmentItem[][] = [];
  let current: RefineSegmentItem[] = [];
  let chars = 0;
  for (const item of items) {
    const size = item.text.trim().length;
    if (current.length >= limits.maxSegments || (current.length > 0 && chars + size > limits.maxChars)) {
      batches.push(current);
      current = [];
      chars = 0;
    }
    current.push(item);
    chars += size;
  }
  if (current.length > 0) batches.push(current);
  return batches;
}

export function buildStageBRefinePlan(segments: readonly SegmentDto[], bridge: PostprocessRuntimeBridge | undefined): StageBRefinePlan {
  const eligibleIdxs: number[] = [];
  const items: RefineSegmentItem[] = [];
  segments.forEach((segment, idx) => {
    if (isSegmentFrozen(segment) || segment.text.trim() === "") return;
    eligibleIdxs.push(idx);
    const item = segmentDtoToRefineItem(segment);
    if (item) items.push(item);
  });
  return { eligibleIdxs, items, batches: splitStageBBatches(items, stageBRefineBatchLimits(bridge)) };
}

export const countStageBProofreadBatches = (segments: readonly SegmentDto[], bridge: PostprocessRuntimeBridge | undefined): number =>
  buildStageBRefinePlan(segments, bridge).batches.length;
