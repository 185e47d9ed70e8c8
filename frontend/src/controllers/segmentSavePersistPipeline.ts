// One save of the open file's list, after the guards: stage patches, learn baseline, the command, and
// the re-read that may replace the list when the backend changed what it stored.
import { loadFileInSlices, storedAsSent, type CorrectionExplicitPairDto, type CorrectionLearnBaselineTextDto } from "../ipc/fileApi";
import { projectLoad } from "../ipc/projectCrudApi";
import type { ProjectDetail, SegmentDto } from "../ipc/projectTypes";
import { segmentsToLearnBaselineAligned } from "../services/editor/learnBaseline";
import { findSegmentIndexByUid, normalizeSegmentList, prepareSegmentsForPersist, segmentsEqualForPersist } from "../services/editor/segmentList";
import { applyStagePatchesBeforePersist, type FinalizeIntent, type FirstProofIntent } from "../services/editor/segmentStages";
import { hasUidIndex, inSavedPlaces, shareUidIndex, uidFirstPlaces } from "../services/editor/segmentUidIndex";
import { holdForTest } from "../services/app/testHolds";
import { yieldToPage } from "../utils/yieldToPage";
import { sendSegmentSave } from "./segmentSaveSend";
import { clampSegmentIndex } from "./useSegmentMutationController";
import type { SegmentPublishApi } from "./useSegmentPublish";

export type SaveSegmentsOptions = {
  quiet?: boolean;
  countHits?: boolean;
  explicitPairs?: CorrectionExplicitPairDto[];
  learnBaselineTexts?: CorrectionLearnBaselineTextDto[];
  finalizeIntent?: FinalizeIntent;
  firstProofIntent?: FirstProofIntent;
  aiRevisedUids?: ReadonlySet<string>;
};

export type PersistPipelineDeps = {
  projectId: string;
  fileId: string;
  publish: Pick<SegmentPublishApi, "getCurrentSegmentsSnapshot" | "publishStructure" | "publishTextBulk">;
  savedSnapshot: readonly SegmentDto[];
  restoredTexts?: ReadonlyMap<string, string>;
  selectedIdx: () => number;
  collapseSelectionTo: (idx: number) => void;
  storeProjectDetail: (detail: ProjectDetail) => void;
};

// Hits are counted unless asked otherwise or a confirmation intent rides along.
export function resolveCountHits(options: SaveSegmentsOptions): boolean {
  return options.countHits ?? !(options.finalizeIntent || options.firstProofIntent);
}

// Between the whole-list steps of a long list's save the page gets a turn, so that no step adds to
// the one before it in holding the page; a short list's save runs through.
const LONG_LIST = 1000;
const betweenSteps = (list: readonly SegmentDto[]) => (list.length > LONG_LIST ? yieldToPage() : null);

// The base list: what the list is once persisted.
export async function runProjectSavePersistPipeline(deps: PersistPipelineDeps, options: SaveSegmentsOptions): Promise<SegmentDto[]> {
  const { publish } = deps;
  const aiRevisedUids = options.aiRevisedUids;
  const countHits = resolveCountHits(options);
  // A list typed in has its uids where the saved list has them, and the save's steps match records by
  // place (segmentUidIndex.ts). Otherwise the first save of a long file builds the saved list's uid
  // index in a step of its own; the saves after it find it built.
  const saved = deps.savedSnapshot;
  if (saved.length > LONG_LIST && !hasUidIndex(saved) && !inSavedPlaces(saved, publish.getCurrentSegmentsSnapshot())) {
    uidFirstPlaces(saved);
    await yieldToPage();
  }
  const staged = applyStagePatchesBeforePersist(publish.getCurrentSegmentsSnapshot(), saved, {
    restoredTexts: deps.restoredTexts,
    aiRevisedUids: aiRevisedUids && aiRevisedUids.size > 0 ? aiRevisedUids : undefined,
    finalizeIntent: options.finalizeIntent,
    firstProofIntent: options.firstProofIntent,
  });
  publish.publishTextBulk(staged);
  await betweenSteps(staged);
  const learnBaselineTexts = countHits ? (options.learnBaselineTexts ?? segmentsToLearnBaselineAligned(saved, staged)) : [];
  await betweenSteps(staged);
  const prepared = prepareSegmentsForPersist(staged);
  await betweenSteps(staged);
  const answer = await sendSegmentSave(deps.fileId, prepared, {
    countHits,
    explicitPairs: options.explicitPairs ?? [],
    learnBaselineTexts,
  });
  await holdForTest("__KERNO_TEST_HOLD_SAVE__");
  // The file holds what was sent: reading it back would bring the same list again.
  const sameAsSent = storedAsSent(answer, prepared.length);
  const [detail, stored] = await Promise.all([projectLoad(deps.projectId), sameAsSent ? prepared : loadFileInSlices(deps.fileId).then((file) => file.segments)]);
  await betweenSteps(stored);
  const reread = normalizeSegmentList(stored);
  await betweenSteps(reread);
  // From here to the end nothing waits: the decision and the publish see the same live list.
  const liveNow = publish.getCurrentSegmentsSnapshot();
  const selectedUid = liveNow[deps.selectedIdx()]?.uid;
  // Stored with the end of the save, so that the page renders the project and the saved list once.
  deps.storeProjectDetail(detail);
  if (segmentsEqualForPersist(reread, liveNow)) {
    // Equal in what is persisted, uids included: the list taken as saved has the stored list's uids.
    shareUidIndex(reread, liveNow);
    return liveNow;
  }
  // Edits made while the command ran are newer than what was stored: they stay in the list and,
  // against the stored list, unsaved, so the next save takes them.
  if (liveNow !== staged && !segmentsEqualForPersist(liveNow, staged)) return reread;
  publish.publishStructure(reread);
  const sameUid = findSegmentIndexByUid(reread, selectedUid);
  deps.collapseSelectionTo(sameUid >= 0 ? sameUid : clampSegmentIndex(deps.selectedIdx(), reread.length));
  return reread;
}
