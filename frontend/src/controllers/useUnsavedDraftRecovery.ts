// At start-up: after a page that ended without warning, the file it had open opens again and the user
// is told; a kept draft of unsaved edits (of that file, or of any file when the last page's save on
// the way out did not arrive) is offered back, and stays kept until the user takes or drops it.
import { useCallback, useEffect, useState } from "react";
import { loadFile } from "../ipc/fileApi";
import type { FileDetail, SegmentDto } from "../ipc/projectTypes";
import { normalizeSegmentList } from "../services/editor/segmentList";
import {
  clearUnsavedDraft,
  draftSegments,
  endDraftOffer,
  latestUnsavedDraft,
  migrateLegacyDrafts,
  offerDraft,
  readUnsavedDraft,
  type UnsavedDraft,
} from "../services/editor/unsavedDraftStore";
import { pageStart, type PageStart } from "../services/startup/pageStart";
import { logDesktop } from "../services/log/desktopLog";
import { toast } from "../services/ui/toast";
import type { ProjectControllerApi } from "./useProjectController";

// How long a save the last page sent on its way out may take to arrive before its draft counts as lost.
export const EXIT_SAVE_ARRIVAL_MS = 5000;
const ARRIVAL_POLL_MS = 200;

export type DraftRecoveryOffer = {
  fileId: string;
  fileName: string;
  afterUnexpectedEnd: boolean;
  draft: UnsavedDraft | null;
  // The draft's whole list, against the stored file.
  segments: SegmentDto[];
  // Segments whose text the draft has and the stored file has not.
  changedCount: number;
};

type Recovery = { projectId: string; offer: DraftRecoveryOffer };

// Segments of the draft that differ from the stored file (by uid), and stored ones the draft dropped.
export function countDraftChanges(draft: readonly SegmentDto[], stored: readonly SegmentDto[]): number {
  const storedText = new Map(stored.map((s) => [s.uid, s.text ?? ""]));
  const draftUids = new Set(draft.map((s) => s.uid));
  const changed = draft.filter((s) => storedText.get(s.uid) !== (s.text ?? "")).length;
  return changed + stored.filter((s) => !draftUids.has(s.uid)).length;
}

async function findRecovery(start: PageStart): Promise<Recovery | null> {
  const target = start.afterUnexpectedEnd ? start.openFile : null;
  await migrateLegacyDrafts();
  let draft = await (target ? readUnsavedDraft(target.fileId) : latestUnsavedDraft());
  const file = target ?? draft;
  if (!file) return null;
  let stored: FileDetail;
  try {
    stored = await loadFile(file.fileId);
  } catch {
    clearUnsavedDraft(file.fileId);
    return null;
  }
  let changedCount = 0;
  let segments: SegmentDto[] = [];
  if (draft) {
    segments = draftSegments(draft, stored.segments);
    changedCount = countDraftChanges(segments, stored.segments);
    const until = Date.now() + EXIT_SAVE_ARRIVAL_MS;
    while (changedCount > 0 && draft.sentOnExit && Date.now() < until) {
      await new Promise((resolve) => setTimeout(resolve, ARRIVAL_POLL_MS));
      const now = (await loadFile(file.fileId)).segments;
      segments = draftSegments(draft, now);
      changedCount = countDraftChanges(segments, now);
    }
    if (changedCount === 0) {
      clearUnsavedDraft(file.fileId);
      draft = null;
    }
  }
  if (!draft && !start.afterUnexpectedEnd) return null;
  if (draft) offerDraft(draft.fileId);
  return {
    projectId: file.projectId,
    offer: { fileId: file.fileId, fileName: stored.name.trim() || file.fileName, afterUnexpectedEnd: start.afterUnexpectedEnd, draft, segments, changedCount },
  };
}

export type UnsavedDraftRecovery = {
  offer: DraftRecoveryOffer | null;
  restore: () => void;
  discard: () => void;
  dismiss: () => void;
};

type RecoveryWorkspace = Pick<ProjectControllerApi, "busy" | "currentFileId" | "openWorkspaceFile" | "segmentPublish" | "pushUndo" | "saveSegments">;

export function useUnsavedDraftRecovery(c: RecoveryWorkspace): UnsavedDraftRecovery {
  const [found, setFound] = useState<Recovery | null>(null);
  const [opening, setOpening] = useState(false);
  const [offer, setOffer] = useState<DraftRecoveryOffer | null>(null);

  useEffect(() => {
    let cancelled = false;
    void findRecovery(pageStart()).catch((error: unknown) => {
      void logDesktop("WARN", `[recovery] kept drafts not read: ${String(error)}`);
      return null;
    }).then((recovery) => {
      if (!cancelled) setFound(recovery);
    });
    return () => {
      cancelled = true;
    };
  }, []);

  const { busy, currentFileId, openWorkspaceFile } = c;
  useEffect(() => {
    if (!found || opening || busy) return;
    setOpening(true);
    openWorkspaceFile(found.projectId, found.offer.fileId);
  }, [found, opening, busy, openWorkspaceFile]);

  useEffect(() => {
    if (!found || !opening || busy || currentFileId !== found.offer.fileId) return;
    setOffer(found.offer);
    setFound(null);
    setOpening(false);
  }, [found, opening, busy, currentFileId]);

  // Logged once the offer is in the page: a key pressed after this line reaches its buttons.
  useEffect(() => {
    if (!offer) return;
    const { fileId, changedCount, afterUnexpectedEnd, draft } = offer;
    void logDesktop("INFO", `[recovery] file reopened file=${fileId} after_unexpected_end=${afterUnexpectedEnd} unsaved_segments=${draft ? changedCount : 0}`);
  }, [offer]);

  const restore = useCallback(() => {
    const draft = offer?.draft;
    setOffer(null);
    // From here the list holds the draft's edits: kept and saved as any unsaved edits are.
    endDraftOffer();
    if (!draft || c.currentFileId !== draft.fileId) return;
    c.pushUndo();
    c.segmentPublish.publishStructure(normalizeSegmentList(offer.segments));
    void c.saveSegments({ quiet: true }).then((saved) => {
      void logDesktop(saved ? "INFO" : "WARN", `[recovery] unsaved edits restored file=${draft.fileId} saved=${saved}`);
      if (saved) toast.success("已恢复未保存的修改");
    });
  }, [offer, c]);

  const discard = useCallback(() => {
    if (offer?.draft) {
      endDraftOffer();
      clearUnsavedDraft(offer.draft.fileId);
    }
    setOffer(null);
  }, [offer]);

  return { offer, restore, discard, dismiss: () => setOffer(null) };
}
