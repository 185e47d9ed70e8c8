// The lexicon-bundle workspace: export with a preview, import with a preview and, when entries
// conflict, a choice per conflict before applying.
import { useCallback, useState } from "react";
import { formatLexiconBundlePreviewSummary } from "../../services/glossary/lexiconBundleTexts";
import {
  lexiconBundleExport,
  lexiconBundleExportPreview,
  lexiconBundleImportApply,
  lexiconBundleImportPreview,
  type LexiconBundleConflict,
  type LexiconBundleConflictResolution,
  type LexiconBundleExportPreview,
  type LexiconBundleImportPreviewResult,
} from "../../ipc/lexiconBundleApi";
import { isShellRuntime } from "../../ipc/runtime";
import { humanizeInvokeError } from "../../services/ui/humanizeInvokeError";
import { runWithActionLines, type ActionLines } from "./glossaryActionLines";

export type BundleChoice = LexiconBundleConflictResolution["choice"];

const EXPORT_OUTSIDE_SHELL = "浏览器预览无法导出词表包，请在桌面应用中操作。";
const IMPORT_OUTSIDE_SHELL = "浏览器预览无法导入词表包，请在桌面应用中操作。";

export const defaultConflictChoice = (c: Pick<LexiconBundleConflict, "kind">): BundleChoice => (c.kind === "glossary" ? "merge_aliases" : "local");

export function buildConflictResolutions(conflicts: readonly LexiconBundleConflict[], choices: ReadonlyMap<string, BundleChoice>): LexiconBundleConflictResolution[] {
  return conflicts.map((c) => ({ id: c.id ?? "", choice: choices.get(c.id ?? "") ?? "local" }));
}

export const formatLexiconBundleApplyResult = (r: { insertedGlossary: number; insertedRules: number; mergedRules: number; replacedRules: number }) =>
  `词表包已导入：术语 +${r.insertedGlossary}，规则 +${r.insertedRules}，合并 ${r.mergedRules}，替换 ${r.replacedRules}。`;

export function useLexiconBundleController(lines: ActionLines, reloadLists: () => Promise<unknown>) {
  const [stableOnly, setStableOnlyState] = useState(true);
  const [sourceLabel, setSourceLabel] = useState("");
  const [exportOpen, setExportOpen] = useState(false);
  const [exportPreview, setExportPreview] = useState<LexiconBundleExportPreview | null>(null);
  const [exportLoading, setExportLoading] = useState(false);
  const [pendingImport, setPendingImport] = useState<LexiconBundleImportPreviewResult | null>(null);
  const [choices, setChoices] = useState<Map<string, BundleChoice>>(new Map());
  const { setStatus, setError } = lines;

  const loadExportPreview = useCallback(async (flag: boolean): Promise<boolean> => {
    setExportLoading(true);
    try {
      setExportPreview(await lexiconBundleExportPreview(flag));
      return true;
    } catch (e) {
      setError(humanizeInvokeError(e));
      return false;
    } finally {
      setExportLoading(false);
    }
  }, [setError]);

  const openExport = useCallback(async () => {
    if (!isShellRuntime()) {
      setError(EXPORT_OUTSIDE_SHELL);
      return;
    }
    setExportOpen(true);
    setExportPreview(null);
    setError("");
    setStatus("");
    if (!(await loadExportPreview(stableOnly))) {
      setExportOpen(false);
      setExportPreview(null);
    }
  }, [loadExportPreview, setError, setStatus, stableOnly]);

  const setStableOnly = useCallback((flag: boolean) => {
    setStableOnlyState(flag);
    if (exportOpen) void loadExportPreview(flag);
  }, [exportOpen, loadExportPreview]);

  const closeExport = useCallback(() => {
    setExportOpen(false);
    setExportPreview(null);
  }, []);

  const runBusy = useCallback((work: () => Promise<void>) => runWithActionLines(lines, work), [lines]);

  const confirmExport = useCallback(async () => {
    if (!isShellRuntime()) {
      setError(EXPORT_OUTSIDE_SHELL);
      return;
    }
    await runBusy(async () => {
      const path = await lexiconBundleExport(stableOnly, sourceLabel);
      if (path === null) return;
      setStatus(`已导出词表包至 ${path}`);
      closeExport();
    });
  }, [closeExport, runBusy, setError, setStatus, sourceLabel, stableOnly]);

  const apply = useCallback(async (bundleJson: string, resolutions: LexiconBundleConflictResolution[]) => {
    const result = await lexiconBundleImportApply(bundleJson, resolutions);
    await reloadLists();
    setPendingImport(null);
    setChoices(new Map());
    setStatus(formatLexiconBundleApplyResult(result));
  }, [reloadLists, setStatus]);

  const startImport = useCallback(async () => {
    if (!isShellRuntime()) {
      setError(IMPORT_OUTSIDE_SHELL);
      return;
    }
    await runBusy(async () => {
      const reply = await lexiconBundleImportPreview();
      if (!reply) return;
      if (reply.preview.conflicts.length === 0) {
        await apply(reply.bundleJson, []);
        return;
      }
      setChoices(new Map(reply.preview.conflicts.map((c) => [c.id ?? "", defaultConflictChoice(c)])));
      setPendingImport(reply);
    });
  }, [apply, runBusy, setError]);

  const setChoice = useCallback((id: string, choice: BundleChoice) => {
    setChoices((prev) => new Map(prev).set(id, choice));
  }, []);

  const cancelImport = useCallback(() => {
    setPendingImport(null);
    setChoices(new Map());
  }, []);

  const applyImport = useCallback(async () => {
    const pending = pendingImport;
    if (!pending) return;
    await runBusy(() => apply(pending.bundleJson, buildConflictResolutions(pending.preview.conflicts, choices)));
  }, [apply, choices, pendingImport, runBusy]);

  return {
    stableOnly,
    setStableOnly,
    sourceLabel,
    setSourceLabel,
    exportOpen,
    exportPreview,
    exportLoading,
    openExport,
    closeExport,
    confirmExport,
    pendingImport,
    importSummary: pendingImport ? formatLexiconBundlePreviewSummary(pendingImport.preview) : "",
    choices,
    setChoice,
    startImport,
    cancelImport,
    applyImport,
  };
}

export type LexiconBundleController = ReturnType<typeof useLexiconBundleController>;
