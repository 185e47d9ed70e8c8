// Runs stage-B proofreading batch by batch over a segment snapshot and turns the grounded
// replies into proposed changes. Nothing is written here; the run stops taking effect as soon
// as `isCurrent` says it was cancelled or replaced.
import { postprocessStageBProofread, type GroundedLexiconOp, type PostprocessRuntimeBridge } from "../../../ipc/postprocessApi";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { formatMediaTime } from "../../text/formatMediaTime";
import { humanizeInvokeError } from "../../ui/humanizeInvokeError";
import { buildStageBRefinePlan } from "./stageBRefineBatchPlanner";
import {
  addStageBDropStats,
  describeStageBDropSummary,
  emptyStageBDropStats,
  mapPostTranscribeStageBProofreadError,
  stageBPackTruncationHint,
  summarizeStageBEvidence,
} from "./stageBPresentation";

export type PostTranscribeStageBSegmentChange = {
  segmentIdx: number;
  segmentNumber: number;
  timeLabel: string;
  uid: string;
  beforeText: string;
  afterText: string;
  evidenceSummary: string | undefined;
};

export type StageBRunResult = {
  changes: PostTranscribeStageBSegmentChange[];
  provider: string;
  droppedUngroundedOps: number;
  dropDetail: string | undefined;
  stepError: string | undefined;
  packTruncationHint: string | undefined;
};

export type StageBRunHooks = {
  isCurrent: () => boolean;
  onProgress: (done: number, total: number) => void;
  onRequest: (requestId: string | null) => void;
};

export const formatSegmentTimeLabel = (s: Pick<SegmentDto, "start_sec" | "end_sec">) => `${formatMediaTime(s.start_sec)} – ${formatMediaTime(s.end_sec)}`;

export function newStageBRequestId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return `f0-stage-b-merged-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

// Undefined when the run was cancelled or replaced.
export async function runPostTranscribeStageBPreview(
  segments: readonly SegmentDto[],
  bridge: PostprocessRuntimeBridge,
  hooks: StageBRunHooks,
): Promise<StageBRunResult | undefined> {
  const working = segments.map((s) => s.text);
  const plan = buildStageBRefinePlan(segments, bridge);
  const indexByUid = new Map<string, number>();
  segments.forEach((s, idx) => {
    const uid = (s.uid ?? "").trim();
    if (uid !== "" && plan.eligibleIdxs.includes(idx)) indexByUid.set(uid, idx);
  });
  const evidence = new Map<number, GroundedLexiconOp["evidence"][]>();
  let provider = bridge.provider;
  let drops = emptyStageBDropStats();
  let stepError: string | undefined;
  let packTruncationHint: string | undefined;
  let anyChange = false;
  const total = plan.batches.length;
  hooks.onProgress(0, total);

  for (let b = 0; b < total; b += 1) {
    if (!hooks.isCurrent()) return undefined;
    const requestId = newStageBRequestId();
    hooks.onRequest(requestId);
    try {
      const reply = await postprocessStageBProofread({ task: "stage_b_proofread", requestId, segments: plan.batches[b], runtime: bridge });
      if (!hooks.isCurrent()) return undefined;
      if (reply.provider.trim()) provider = reply.provider;
      drops = addStageBDropStats(drops, reply.dropStats);
      if (reply.packMeta?.truncated) packTruncationHint = stageBPackTruncationHint(reply.packMeta);
      for (const item of reply.items) {
        const idx = indexByUid.get(item.uid.trim());
        if (idx === undefined) continue;
        if (item.text.trim() === "" || item.text === working[idx]) continue;
        working[idx] = item.text;
        anyChange = true;
        evidence.set(idx, [...(evidence.get(idx) ?? []), item.evidence]);
      }
      hooks.onProgress(b + 1, total);
    } catch (error) {
      if (!hooks.isCurrent()) return undefined;
      stepError = mapPostTranscribeStageBProofreadError(humanizeInvokeError(error));
      if (!anyChange) break;
    }
  }
  hooks.onRequest(null);

  const changes: PostTranscribeStageBSegmentChange[] = [];
  for (const idx of plan.eligibleIdxs) {
    const s = segments[idx];
    if (working[idx] === s.text) continue;
    changes.push({
      segmentIdx: idx,
      segmentNumber: idx + 1,
      timeLabel: formatSegmentTimeLabel(s),
      uid: (s.uid ?? "").trim(),
      beforeText: s.text,
      afterText: working[idx],
      evidenceSummary: summarizeStageBEvidence(s.text, working[idx], evidence.get(idx) ?? []),
    });
  }
  const summary = describeStageBDropSummary(drops);
  return { changes, provider, droppedUngroundedOps: summary.ignored, dropDetail: summary.detail, stepError, packTruncationHint };
}
