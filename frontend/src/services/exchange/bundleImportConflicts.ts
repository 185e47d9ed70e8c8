// The user's choices for the file-name conflicts of a bundle import, the resolutions sent to the
// backend, and the notices that report an import.
import type {
  BundleFileNameConflict,
  BundleFileNameResolution,
  ImportExchangeBundleResult,
} from "../../ipc/projectCrudApi";

export type BundleConflictAction = "overwrite" | "rename";
export type BundleConflictDraft = { action: BundleConflictAction; renameTo: string };
export type BundleConflictDrafts = Record<string, BundleConflictDraft>;

const FAILED_LABELS_SHOWN = 3;

// Every conflict starts as a rename to the suggested name: replacing a library file (and its
// transcript) is only ever the user's explicit choice.
export function defaultBundleConflictDraft(conflict: BundleFileNameConflict): BundleConflictDraft {
  return { action: "rename", renameTo: conflict.suggestedName };
}

export function defaultBundleConflictDrafts(conflicts: readonly BundleFileNameConflict[]): BundleConflictDrafts {
  return Object.fromEntries(conflicts.map((c) => [c.id, defaultBundleConflictDraft(c)]));
}

export function effectiveBundleConflictDraft(conflict: BundleFileNameConflict, drafts: BundleConflictDrafts): BundleConflictDraft {
  return drafts[conflict.id] ?? defaultBundleConflictDraft(conflict);
}

export function withBundleConflictAction(conflict: BundleFileNameConflict, drafts: BundleConflictDrafts, action: BundleConflictAction): BundleConflictDrafts {
  const renameTo = drafts[conflict.id]?.renameTo ?? "";
  return { ...drafts, [conflict.id]: { action, renameTo: renameTo === "" ? conflict.suggestedName : renameTo } };
}

export function withBundleConflictRename(conflict: BundleFileNameConflict, drafts: BundleConflictDrafts, renameTo: string): BundleConflictDrafts {
  return { ...drafts, [conflict.id]: { action: "rename", renameTo } };
}

export function withAllBundleConflictsOverwritten(conflicts: readonly BundleFileNameConflict[], drafts: BundleConflictDrafts): BundleConflictDrafts {
  const next = { ...drafts };
  for (const c of conflicts) {
    if (c.existingFileId) next[c.id] = { action: "overwrite", renameTo: drafts[c.id]?.renameTo ?? c.suggestedName };
  }
  return next;
}

export function withAllBundleConflictsRenamed(conflicts: readonly BundleFileNameConflict[]): BundleConflictDrafts {
  return Object.fromEntries(conflicts.map((c) => [c.id, { action: "rename" as const, renameTo: c.suggestedName }]));
}

export function bundleConflictsResolved(conflicts: readonly BundleFileNameConflict[], drafts: BundleConflictDrafts): boolean {
  return conflicts.every((c) => {
    const d = drafts[c.id];
    if (!d) return false;
    return d.action === "overwrite" ? c.existingFileId !== null : d.renameTo.trim() !== "";
  });
}

export function buildBundleConflictResolutions(conflicts: readonly BundleFileNameConflict[], drafts: BundleConflictDrafts): BundleFileNameResolution[] {
  return conflicts.map((c) => {
    const d = effectiveBundleConflictDraft(c, drafts);
    return { id: c.id, action: d.action, renameTo: d.action === "rename" ? d.renameTo.trim() : null };
  });
}

export type BundleImportNotice = { variant: "success" | "info"; message: string };

export function bundleImportNotices(result: ImportExchangeBundleResult): BundleImportNotice[] {
  const notices: BundleImportNotice[] = [];
  if (result.failedCount > 0) {
    const labels = result.failedLabels.slice(0, FAILED_LABELS_SHOWN);
    const tail = labels.length > 0 ? `：${labels.join("；")}` : "";
    notices.push({ variant: "info", message: `已导入 ${result.importedCount} 个项目，${result.failedCount} 个失败${tail}` });
  } else {
    notices.push({ variant: "success", message: result.importedCount > 1 ? `已导入整库包（${result.importedCount} 个项目）` : "已导入内容包" });
  }
  if (result.lexiconWarning) notices.push({ variant: "info", message: result.lexiconWarning });
  return notices;
}
