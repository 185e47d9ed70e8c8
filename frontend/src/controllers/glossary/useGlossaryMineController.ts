// The candidate banner above the term list: stable correction pairs whose right form is not yet a
// glossary term, offered for adoption or to be ignored for good.
import { useCallback, useEffect, useState } from "react";
import { correctionGlossaryMineCandidates, type GlossaryLearnPromptRow } from "../../ipc/correctionApi";
import { glossaryAdd } from "../../ipc/glossaryApi";
import { dismissGlossaryPrompt, readGlossaryPromptDismissed } from "../../services/glossary/glossaryPromptDismiss";
import { sampleNoteSuffix } from "../../services/glossary/manualCorrectionPair";
import { humanizeInvokeError } from "../../services/ui/humanizeInvokeError";
import { toast } from "../../services/ui/toast";

export function useGlossaryMineController(reloadTerms: () => Promise<void>) {
  const [rows, setRows] = useState<GlossaryLearnPromptRow[]>([]);
  const [checked, setChecked] = useState<Set<string>>(new Set());
  const [loadError, setLoadError] = useState("");
  const [busy, setBusy] = useState(false);

  const reload = useCallback(async () => {
    setLoadError("");
    try {
      const dismissed = readGlossaryPromptDismissed();
      const next = (await correctionGlossaryMineCandidates()).filter((r) => !dismissed.has(r.afterText.trim()));
      setRows(next);
      const keep = new Set(next.map((r) => r.afterText));
      setChecked((prev) => new Set([...prev].filter((t) => keep.has(t))));
    } catch (e) {
      setLoadError(humanizeInvokeError(e));
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const removeRows = useCallback((texts: readonly string[]) => {
    const gone = new Set(texts);
    setRows((prev) => prev.filter((r) => !gone.has(r.afterText)));
    setChecked((prev) => new Set([...prev].filter((t) => !gone.has(t))));
  }, []);

  const toggleChecked = useCallback((afterText: string) => {
    setChecked((prev) => {
      const next = new Set(prev);
      if (next.has(afterText)) next.delete(afterText);
      else next.add(afterText);
      return next;
    });
  }, []);

  const toggleAll = useCallback(() => {
    setChecked((prev) => (rows.length > 0 && rows.every((r) => prev.has(r.afterText)) ? new Set() : new Set(rows.map((r) => r.afterText))));
  }, [rows]);

  const ignore = useCallback((targets: readonly GlossaryLearnPromptRow[]) => {
    const texts = targets.map((r) => r.afterText);
    dismissGlossaryPrompt(texts);
    removeRows(texts);
  }, [removeRows]);

  const adopt = useCallback(async (targets: readonly GlossaryLearnPromptRow[]) => {
    if (targets.length === 0) return;
    setBusy(true);
    setLoadError("");
    const adopted: string[] = [];
    try {
      for (const row of targets) {
        await glossaryAdd(row.afterText, {
          aliases: "",
          domain: "",
          note: `纠错记忆推荐 · 命中 ${row.hitCount} 次${sampleNoteSuffix(row.sampleBefore, row.afterText)}`,
          hotwordEnabled: true,
        });
        dismissGlossaryPrompt([row.afterText]);
        adopted.push(row.afterText);
      }
      removeRows(adopted);
      await Promise.all([reloadTerms(), reload()]);
      toast.success(adopted.length === 1 ? `已将「${adopted[0]}」加入术语表并纳入热词` : `已将 ${adopted.length} 条加入术语表并纳入热词`);
    } catch (e) {
      const message = humanizeInvokeError(e);
      removeRows(adopted);
      await Promise.all([reloadTerms(), reload()]);
      setLoadError(message);
      toast.error(`采纳失败：${adopted.length}/${targets.length} 成功。${message}`);
    } finally {
      setBusy(false);
    }
  }, [reload, reloadTerms, removeRows]);

  const checkedRows = rows.filter((r) => checked.has(r.afterText));
  return { rows, checked, checkedRows, loadError, busy, reload, toggleChecked, toggleAll, ignore, adopt };
}

export type GlossaryMineController = ReturnType<typeof useGlossaryMineController>;
