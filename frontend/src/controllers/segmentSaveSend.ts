// The command of one save: the whole list, or, when the file holds exactly the list its last save sent
// and the new one is as long, only the records that differ from it, against the stored list's revision.
// The backend applies them only to that revision; when the file changed meanwhile it saves nothing and
// the whole list follows.
import { fileSaveSegmentRows, fileSaveSegments, storedAsSent, type SaveSegmentsOptions, type SegmentRowChanges, type SegmentSaveAnswer } from "../ipc/fileApi";
import type { SegmentDto } from "../ipc/projectTypes";

type StoredAsSent = { fileId: string; revision: string; sent: readonly SegmentDto[] };

// The last save's list, when the file holds it as sent; one file's at a time.
let lastStored: StoredAsSent | null = null;

// Every field the backend reads of a record. Compared strictly: a record taken as unchanged must
// encode exactly as the one stored, and one that differs in how an absent value is written is sent.
const SENT_FIELDS = ["uid", "idx", "start_sec", "end_sec", "text", "confidence", "low_confidence", "detail", "kind", "text_stage", "finalize_via", "annotation", "frozen"] as const;

const sameRecord = (a: SegmentDto, b: SegmentDto) => a === b || SENT_FIELDS.every((field) => a[field] === b[field]);

// The records of `list` that differ from those the file holds, with their places; null when the file is
// not known to hold the last save's list, or the lists differ in length.
function changesSinceStored(fileId: string, list: readonly SegmentDto[]): { records: SegmentDto[]; changes: SegmentRowChanges } | null {
  const stored = lastStored;
  if (stored === null || stored.fileId !== fileId || stored.sent.length !== list.length) return null;
  const records: SegmentDto[] = [];
  const sentRows: number[] = [];
  list.forEach((record, i) => {
    if (sameRecord(record, stored.sent[i])) return;
    records.push(record);
    sentRows.push(i);
  });
  return { records, changes: { baseRevision: stored.revision, rowCount: list.length, sentRows } };
}

function remember(fileId: string, answer: SegmentSaveAnswer | null, sent: readonly SegmentDto[]) {
  const revision = answer?.revision;
  lastStored = storedAsSent(answer, sent.length) && typeof revision === "string" && revision !== "" ? { fileId, revision, sent } : null;
}

// Saves `list` (prepared for persisting) and answers as the whole list's save would.
export async function sendSegmentSave(fileId: string, list: readonly SegmentDto[], options: SaveSegmentsOptions): Promise<SegmentSaveAnswer> {
  const sent = [...list];
  try {
    const delta = changesSinceStored(fileId, sent);
    const changed = delta ? await fileSaveSegmentRows(fileId, delta.records, delta.changes, options) : null;
    const answer = changed != null && changed.staleBase !== true ? changed : await fileSaveSegments(fileId, sent, options);
    remember(fileId, answer, sent);
    return answer;
  } catch (error) {
    lastStored = null;
    throw error;
  }
}

// For tests: forget what the last save stored.
export function forgetStoredSegmentList(): void {
  lastStored = null;
}
