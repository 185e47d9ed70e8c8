// Drafts of unsaved segment lists, kept in local storage (held by the browser's or the window's UI
// process, so they outlive a page that ends without warning), one per file and cleared by every save
// of that file; and the file the editor has open, so that a page loaded again after a crash can open
// it again.
import type { SegmentDto } from "../../ipc/projectTypes";
import { readStorageJson, removeStorage, writeStorage } from "../../utils/safeStorage";
import { segmentEqualForPersist } from "./segmentList";

export const UNSAVED_DRAFT_KEY_PREFIX = "kerno.editor.unsavedDraft.v1:";
export const OPEN_EDITOR_FILE_KEY = "kerno.editor.openFile.v1";

export type EditorFileTarget = { projectId: string; fileId: string; fileName: string };

// What an unsaved list holds beyond the saved one, so that writing it costs what was changed: the
// records that differ from their saved record (by uid), and the list's uids in order when they are
// not the saved list's (null when they are).
export type DraftChanges = { changed: SegmentDto[]; order: string[] | null };

export type UnsavedDraft = EditorFileTarget &
  DraftChanges & {
  writtenAtMs: number;
  // Set when the page sent this list to be saved as it went away (whether that save arrived is
  // found out by comparing with the stored list).
  sentOnExit: boolean;
};

const nonEmptyText = (v: unknown): v is string => typeof v === "string" && v !== "";

function readTarget(value: unknown): EditorFileTarget | null {
  if (typeof value !== "object" || value === null) return null;
  const { projectId, fileId, fileName } = value as Record<string, unknown>;
  if (!nonEmptyText(projectId) || !nonEmptyText(fileId)) return null;
  return { projectId, fileId, fileName: typeof fileName === "string" ? fileName : "" };
}

const uidsOf = (list: readonly SegmentDto[]) => list.map((s) => s.uid ?? "");

export function draftChanges(list: readonly SegmentDto[], saved: readonly SegmentDto[]): DraftChanges {
  const sameOrder = list.length === saved.length && list.every((s, i) => s === saved[i] || s.uid === saved[i].uid);
  if (sameOrder) return { changed: list.filter((s, i) => !segmentEqualForPersist(s, saved[i])), order: null };
  const savedByUid = new Map(saved.map((s) => [s.uid, s]));
  return {
    changed: list.filter((s) => {
      const before = savedByUid.get(s.uid);
      return !before || !segmentEqualForPersist(s, before);
    }),
    order: uidsOf(list),
  };
}

// The draft's whole list, its unchanged records taken from the stored list.
export function draftSegments(draft: DraftChanges, stored: readonly SegmentDto[]): SegmentDto[] {
  const changed = new Map(draft.changed.map((s) => [s.uid, s]));
  if (!draft.order) return stored.map((s) => changed.get(s.uid) ?? s);
  const storedByUid = new Map(stored.map((s) => [s.uid, s]));
  return draft.order.flatMap((uid) => changed.get(uid) ?? storedByUid.get(uid) ?? []);
}

function readDraftAt(key: string): UnsavedDraft | null {
  const value = readStorageJson(key);
  const target = readTarget(value);
  if (!target) return null;
  const { changed, order, segments, writtenAtMs, sentOnExit } = value as Record<string, unknown>;
  if (typeof writtenAtMs !== "number") return null;
  const draft = { ...target, writtenAtMs, sentOnExit: sentOnExit === true };
  // A whole list, as drafts were written before.
  if (Array.isArray(segments)) return { ...draft, changed: segments as SegmentDto[], order: uidsOf(segments as SegmentDto[]) };
  if (!Array.isArray(changed) || !(order === null || (Array.isArray(order) && order.every((u) => typeof u === "string")))) return null;
  return { ...draft, changed: changed as SegmentDto[], order: order as string[] | null };
}

export function writeUnsavedDraft(draft: UnsavedDraft): void {
  writeStorage(UNSAVED_DRAFT_KEY_PREFIX + draft.fileId, JSON.stringify(draft));
}

export function clearUnsavedDraft(fileId: string): void {
  removeStorage(UNSAVED_DRAFT_KEY_PREFIX + fileId);
}

export function readUnsavedDraft(fileId: string): UnsavedDraft | null {
  return readDraftAt(UNSAVED_DRAFT_KEY_PREFIX + fileId);
}

function draftKeys(): string[] {
  try {
    const keys: string[] = [];
    for (let i = 0; i < window.localStorage.length; i += 1) {
      const key = window.localStorage.key(i);
      if (key?.startsWith(UNSAVED_DRAFT_KEY_PREFIX)) keys.push(key);
    }
    return keys;
  } catch {
    return [];
  }
}

// The most recently written draft of any file.
export function latestUnsavedDraft(): UnsavedDraft | null {
  let latest: UnsavedDraft | null = null;
  for (const key of draftKeys()) {
    const draft = readDraftAt(key);
    if (draft && (!latest || draft.writtenAtMs > latest.writtenAtMs)) latest = draft;
  }
  return latest;
}

export function writeOpenEditorFile(target: EditorFileTarget): void {
  writeStorage(OPEN_EDITOR_FILE_KEY, JSON.stringify(target));
}

export function clearOpenEditorFile(): void {
  removeStorage(OPEN_EDITOR_FILE_KEY);
}

export function readOpenEditorFile(): EditorFileTarget | null {
  return readTarget(readStorageJson(OPEN_EDITOR_FILE_KEY));
}
