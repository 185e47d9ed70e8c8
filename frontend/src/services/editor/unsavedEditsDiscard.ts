// Set when the user quits without saving: the page then neither asks nor saves on its way out, and
// the open file's draft goes.
import { clearUnsavedDraft } from "./unsavedDraftStore";

let discarded = false;

export function discardUnsavedEditsOnQuit(fileId: string | null): void {
  discarded = true;
  if (fileId) clearUnsavedDraft(fileId);
}

export const unsavedEditsDiscarded = (): boolean => discarded;
