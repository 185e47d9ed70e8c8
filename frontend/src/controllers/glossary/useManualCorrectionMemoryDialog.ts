// The manual correction pair: validates the selected text and its typed right form, saves the pair
// to the correction memory, optionally adds the right form to the glossary, then checks for a
// learn prompt.
import { useCallback, useEffect } from "react";
import { correctionMemorySave } from "../../ipc/correctionApi";
import { formatPromoteToGlossaryToast, validateManualCorrectionMemoryPair } from "../../services/glossary/manualCorrectionPair";
import { promoteAfterTextsToGlossary } from "../../services/glossary/glossaryPromotion";
import { closeManualCorrectionMemoryDialog, manualCorrectionDialogStore } from "../../services/glossary/manualCorrectionDialogStore";
import { useModuleStore } from "../../services/shared/createModuleStore";
import { humanizeInvokeError } from "../../services/ui/humanizeInvokeError";
import { toast } from "../../services/ui/toast";

export function useManualCorrectionMemoryDialog(busy: boolean, setError: (text: string) => void, checkLearnAfterSave: (focus: readonly string[]) => Promise<void>) {
  const state = useModuleStore(manualCorrectionDialogStore);

  useEffect(() => {
    if (state.opening > 0 && state.kind === "confirm") setError("");
    // Only a new opening clears the error.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.opening]);

  const confirm = useCallback(async () => {
    const s = manualCorrectionDialogStore.getState();
    if (busy || s.kind !== "confirm") return;
    const checked = validateManualCorrectionMemoryPair(s.wrong, s.right);
    if ("error" in checked) {
      setError(checked.error);
      return;
    }
    const pair = checked.ok;
    setError("");
    try {
      await correctionMemorySave({ wrong: pair.wrong, right: pair.right, acceptedAsRule: false });
    } catch (e) {
      setError(humanizeInvokeError(e));
      return;
    }
    if (s.alsoAddToGlossary) {
      const message = formatPromoteToGlossaryToast(await promoteAfterTextsToGlossary([pair.right]));
      if (message) toast.success(message);
    }
    toast.success(`已纳入纠错记忆：「${pair.wrong}」→「${pair.right}」`);
    closeManualCorrectionMemoryDialog();
    void checkLearnAfterSave([pair.right]);
  }, [busy, checkLearnAfterSave, setError]);

  return { state, confirm, cancel: closeManualCorrectionMemoryDialog };
}
