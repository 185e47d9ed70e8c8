// The learn prompt "加入术语表？" offered right after a manual pair was saved, for that right form.
import { useCallback, useState } from "react";
import { correctionGlossaryLearnPrompts, type GlossaryLearnPromptRow } from "../../ipc/correctionApi";
import { glossaryAdd } from "../../ipc/glossaryApi";
import { dismissGlossaryPrompt, filterGlossaryLearnPromptsForFocus, readGlossaryPromptDismissed } from "../../services/glossary/glossaryPromptDismiss";
import { isDuplicateTermMessage, sampleNoteSuffix } from "../../services/glossary/manualCorrectionPair";
import { humanizeInvokeError } from "../../services/ui/humanizeInvokeError";
import { toast } from "../../services/ui/toast";

export function useGlossaryLearnPromptController(setError: (text: string) => void) {
  const [rows, setRows] = useState<GlossaryLearnPromptRow[] | null>(null);

  const checkGlossaryLearnAfterSave = useCallback(async (focus: readonly string[]) => {
    try {
      const found = filterGlossaryLearnPromptsForFocus(await correctionGlossaryLearnPrompts(), focus, readGlossaryPromptDismissed());
      if (found.length > 0) setRows(found);
    } catch {
      // Without prompts the dialog simply stays closed.
    }
  }, []);

  const dismissCard = useCallback((afterText: string) => {
    dismissGlossaryPrompt([afterText]);
    setRows((prev) => {
      const next = (prev ?? []).filter((r) => r.afterText !== afterText);
      return next.length > 0 ? next : null;
    });
  }, []);

  const addToGlossary = useCallback(async (row: GlossaryLearnPromptRow) => {
    setError("");
    try {
      await glossaryAdd(row.afterText, {
        aliases: "",
        domain: "",
        note: `手改记忆 ${row.hitCount} 次${sampleNoteSuffix(row.sampleBefore, row.afterText)}`,
        hotwordEnabled: true,
      });
      dismissCard(row.afterText);
      toast.success(`已将「${row.afterText}」加入术语表`);
    } catch (e) {
      const message = humanizeInvokeError(e);
      if (!isDuplicateTermMessage(message)) {
        setError(message);
        return;
      }
      dismissCard(row.afterText);
      toast.success(`「${row.afterText}」已在术语表中`);
    }
  }, [dismissCard, setError]);

  return { rows, close: useCallback(() => setRows(null), []), dismissCard, addToGlossary, checkGlossaryLearnAfterSave };
}

export type GlossaryLearnPromptController = ReturnType<typeof useGlossaryLearnPromptController>;
