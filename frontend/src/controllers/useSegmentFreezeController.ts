// Freezing and unfreezing segments: the change is published and saved at once, quietly, and put back
// when that save fails.
import { useMemo, useRef } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { dispatchTranscriptSyncMetaFromSegments } from "../services/editor/transcriptEditorRegistry";
import { waitForSaveIdle } from "../services/editor/waitForSaveIdle";
import type { SaveSegmentsOptions } from "./segmentSavePersistPipeline";
import type { SegmentPublishApi } from "./useSegmentPublish";
import { refusedWhileBusy } from "./busyEditRefusal";

export const FREEZE_SAVE_FAILED = "冻结状态保存失败，请重试";

export type SegmentFreezeDeps = {
  busy: boolean;
  publish: Pick<SegmentPublishApi, "getCurrentSegmentsSnapshot" | "publishStructure">;
  pushUndo: () => void;
  // The selected indices when several are selected, else the primary index.
  defaultTargets: () => number[];
  isSaveInFlight: () => boolean;
  saveSegments: (options?: SaveSegmentsOptions) => Promise<boolean>;
  setError: (text: string) => void;
};

export type SegmentFreezeController = { toggleSegmentFrozen: (idx?: number) => Promise<boolean> };

// Frozen when any target is not frozen yet; unfrozen when all are.
export function resolveFreezeValue(list: readonly SegmentDto[], targets: readonly number[]): boolean {
  return targets.some((i) => !list[i].frozen);
}

export function useSegmentFreezeController(deps: SegmentFreezeDeps): SegmentFreezeController {
  const live = useRef(deps);
  live.current = deps;
  const inFlight = useRef(false);

  return useMemo(
    () => ({
      toggleSegmentFrozen: async (idx?: number) => {
        const d = live.current;
        if (refusedWhileBusy(d) || inFlight.current) return false;
        const before = d.publish.getCurrentSegmentsSnapshot();
        const targets = (idx === undefined ? d.defaultTargets() : [idx]).filter((i) => Number.isInteger(i) && i >= 0 && i < before.length);
        if (targets.length === 0) return false;
        const frozen = resolveFreezeValue(before, targets);
        const chosen = new Set(targets);
        inFlight.current = true;
        try {
          d.pushUndo();
          const next = d.publish.publishStructure(before.map((s, i) => (chosen.has(i) ? { ...s, frozen } : s)));
          dispatchTranscriptSyncMetaFromSegments(next);
          if (d.isSaveInFlight()) await waitForSaveIdle(d.isSaveInFlight);
          if (await live.current.saveSegments({ quiet: true, countHits: false })) return true;
          live.current.publish.publishStructure(before);
          dispatchTranscriptSyncMetaFromSegments(before);
          live.current.setError(FREEZE_SAVE_FAILED);
          return false;
        } finally {
          inFlight.current = false;
        }
      },
    }),
    [],
  );
}
