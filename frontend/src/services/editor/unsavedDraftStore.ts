// Drafts of unsaved segment lists, kept under the data root through the bridge, so that they outlive
// the page, the program and the page's origin (a page served on another port finds them): one per file,
// kept until the user takes or drops it. Drafts that earlier versions kept in local storage move there
// at start-up. And the file the editor has open, in local storage, so that a page loaded again after a
// crash can open it again.
import { invokeOnPageExit } from "../../ipc/pageExitInvoke";
import type { SegmentDto } from "../../ipc/projectTypes";
import { unsavedDraftClear, unsavedDraftLatest, unsavedDraftRead, unsavedDraftWrite } from "../../ipc/unsavedDraftApi";
import { readStorageJson, removeStorage, writeStorage } from "../../utils/safeStorage";
import { createModuleStore, useModuleStore } from "../shared/createModuleStore";
import { segmentEqualForPersist } from "./segmentList";

export const LEGACY_DRAFT_KEY_PREFIX = "kerno.editor.unsavedDraft.v1:";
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

export function parseUnsavedDraft(value: unknown): UnsavedDraft | null {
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

// One write at a time; while it runs only the newest change of each file waits, so typing costs at
// most one write under way and one waiting per file, and nothing waits for them.
type DraftChange = { kind: "write"; draft: UnsavedDraft } | { kind: "clear" };
const waiting = new Map<string, DraftChange>();
let running: Promise<void> | null = null;

function runWaiting(): Promise<void> {
  running ??= (async () => {
    for (let next = waiting.entries().next(); !next.done; next = waiting.entries().next()) {
      const [fileId, change] = next.value;
      waiting.delete(fileId);
      try {
        if (change.kind === "write") await unsavedDraftWrite(fileId, change.draft);
        else await unsavedDraftClear(fileId);
      } catch (error) {
        console.warn("[unsavedDraftStore] draft not stored", error);
      }
    }
  })().finally(() => {
    running = null;
    if (waiting.size > 0) void runWaiting();
  });
  return running;
}

// The file whose kept draft is offered back: its draft stays until the user takes or drops it (no
// save of the file and no later draft replaces it meanwhile), and leaving counts it as unsaved.
const offerStore = createModuleStore<string | null>(() => null);

export const draftOnOffer = (): string | null => offerStore.getState();

// The file whose draft is on offer, for views that show it.
export const useDraftOnOffer = (): string | null => useModuleStore(offerStore);

export function offerDraft(fileId: string): void {
  offerStore.setState(fileId, true);
}

// The offer ends: the draft was taken into the list, or dropped (and then cleared by the caller).
export function endDraftOffer(): void {
  offerStore.setState(null, true);
}

export function writeUnsavedDraft(draft: UnsavedDraft): void {
  if (draft.fileId === draftOnOffer()) return;
  waiting.set(draft.fileId, { kind: "write", draft });
  void runWaiting();
}

export function clearUnsavedDraft(fileId: string): void {
  if (fileId === draftOnOffer()) return;
  waiting.set(fileId, { kind: "clear" });
  void runWaiting();
}

// Resolves once every draft change asked for so far is stored.
export async function unsavedDraftWritesSettled(): Promise<void> {
  while (running) await running;
}

// As the page goes away: sent whole where the way out takes it, otherwise written as usual.
export function writeUnsavedDraftOnExit(draft: UnsavedDraft): void {
  if (draft.fileId === draftOnOffer()) return;
  if (invokeOnPageExit("unsaved_draft_write", { fileId: draft.fileId, draft }) === "sent") waiting.delete(draft.fileId);
  else writeUnsavedDraft(draft);
}

export async function readUnsavedDraft(fileId: string): Promise<UnsavedDraft | null> {
  await unsavedDraftWritesSettled();
  return stampedAfter(parseUnsavedDraft(await unsavedDraftRead(fileId)));
}

// The most recently written draft of any file.
export async function latestUnsavedDraft(): Promise<UnsavedDraft | null> {
  await unsavedDraftWritesSettled();
  return stampedAfter(parseUnsavedDraft(await unsavedDraftLatest()));
}

function legacyDraftKeys(): string[] {
  try {
    return Object.keys(window.localStorage).filter((key) => key.startsWith(LEGACY_DRAFT_KEY_PREFIX));
  } catch {
    return [];
  }
}

// A draft's stamp: the wall clock, so that the drafts of two pages compare by when they were written
// (a page's own monotonic clock stands still while the machine sleeps), and never at or before the
// page's previous stamp, so that a later draft of the page stays the later one when the system clock
// is set back meanwhile.
let lastDraftStampMs = 0;
export function nextDraftStampMs(): number {
  lastDraftStampMs = Math.max(Date.now(), lastDraftStampMs + 1);
  return lastDraftStampMs;
}

// A draft this page read was written before anything the page writes from now on, even one an earlier
// run stamped by a clock since set back: the page's next stamps come after it, so the data root, which
// keeps the later of two drafts, takes them.
function stampedAfter(draft: UnsavedDraft | null): UnsavedDraft | null {
  if (draft) lastDraftStampMs = Math.max(lastDraftStampMs, draft.writtenAtMs);
  return draft;
}

// Drafts kept in local storage move under the data root (unless a newer one of the file is there);
// each key goes once its draft is stored, and one that cannot be stored stays.
export async function migrateLegacyDrafts(): Promise<void> {
  for (const key of legacyDraftKeys()) {
    const draft = parseUnsavedDraft(readStorageJson(key));
    if (!draft) continue;
    try {
      const kept = parseUnsavedDraft(await unsavedDraftRead(draft.fileId));
      if (!kept || kept.writtenAtMs < draft.writtenAtMs) await unsavedDraftWrite(draft.fileId, draft);
      removeStorage(key);
    } catch (error) {
      console.warn("[unsavedDraftStore] draft left in local storage", error);
    }
  }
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
