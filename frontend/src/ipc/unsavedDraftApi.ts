// Drafts of unsaved segment edits, kept under the data root by file id.
import { invoke } from "./core";

export function unsavedDraftWrite(fileId: string, draft: unknown): Promise<null> {
  return invoke<null>("unsaved_draft_write", { fileId, draft });
}

export function unsavedDraftRead(fileId: string): Promise<unknown> {
  return invoke<unknown>("unsaved_draft_read", { fileId });
}

export function unsavedDraftClear(fileId: string): Promise<null> {
  return invoke<null>("unsaved_draft_clear", { fileId });
}

export function unsavedDraftLatest(): Promise<unknown> {
  return invoke<unknown>("unsaved_draft_latest", {});
}
