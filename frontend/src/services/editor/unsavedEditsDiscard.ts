// Set when the user quits without saving: the page then neither asks nor saves on its way out, and
// the open file's draft goes, as does a draft on offer.
import { clearUnsavedDraft, draftOnOffer, endDraftOffer } from "./unsavedDraftStore";

let discarded = false;

export function discardUnsavedEditsOnQuit(fileId: string | null): void {
  discarded = true;
  const offered = draftOnOffer();
  endDraftOffer();
  for (const id of new Set([fileId, offered])) if (id) clearUnsavedDraft(id);
}

export const unsavedEditsDiscarded = (): boolean => discarded;
