// Adding right forms of correction pairs to the glossary as hot-word terms.
import { glossaryAdd } from "../../ipc/glossaryApi";
import { humanizeInvokeError } from "../ui/humanizeInvokeError";
import { isDuplicateTermMessage, type PromoteToGlossaryResult } from "./manualCorrectionPair";

export const GLOSSARY_DATA_CHANGED_EVENT = "kerno:glossary-data-changed";

export function notifyGlossaryDataChanged(): void {
  window.dispatchEvent(new Event(GLOSSARY_DATA_CHANGED_EVENT));
}

export async function promoteAfterTextsToGlossary(afterTexts: readonly string[]): Promise<PromoteToGlossaryResult> {
  const result: PromoteToGlossaryResult = { added: [], alreadyInGlossary: [], failed: [] };
  const unique = [...new Set(afterTexts.map((t) => t.trim()).filter((t) => t !== ""))];
  for (const term of unique) {
    try {
      await glossaryAdd(term, { aliases: "", domain: "", note: "纳入记忆时加入转写词汇表", hotwordEnabled: true });
      result.added.push(term);
    } catch (e) {
      (isDuplicateTermMessage(humanizeInvokeError(e)) ? result.alreadyInGlossary : result.failed).push(term);
    }
  }
  if (result.added.length > 0) notifyGlossaryDataChanged();
  return result;
}
