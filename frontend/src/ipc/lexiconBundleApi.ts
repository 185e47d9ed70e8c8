import { invoke } from "./core";
import { isRecord, pickCounts, pickNonBlank, pickString, pickStringList, recordList, trimmedOrNull, type WireRecord } from "./wire";

const EXPORT_PREVIEW_COUNTS = [
  "glossaryCount",
  "rulesExportCount",
  "rulesAllDedupedCount",
  "excludedHit1Unaccepted",
  "excludedLearningUnaccepted",
  "duplicateBeforeGroupCount",
] as const;
const IMPORT_PREVIEW_COUNTS = ["insertGlossary", "skipGlossary", "insertRules", "skipRules", "autoResolvedRules"] as const;
const APPLY_COUNTS = ["insertedGlossary", "skippedGlossary", "insertedRules", "mergedRules", "replacedRules"] as const;

export type LexiconBundleExportPreview = Record<(typeof EXPORT_PREVIEW_COUNTS)[number], number> & {
  duplicateBeforeSamples: string[];
};

export type LexiconBundleConflict = {
  id: string | null;
  kind: string | null;
  beforeText: string | null;
  localAfterText: string | null;
  bundleAfterText: string | null;
  term: string | null;
  localAliases: string | null;
  bundleAliases: string | null;
  message: string | null;
};

export type LexiconBundleImportPreview = Record<(typeof IMPORT_PREVIEW_COUNTS)[number], number> & {
  conflicts: LexiconBundleConflict[];
};

export type LexiconBundleImportPreviewResult = { preview: LexiconBundleImportPreview; bundleJson: string };
export type LexiconBundleImportApplyResult = Record<(typeof APPLY_COUNTS)[number], number>;
export type LexiconBundleConflictResolution = { id: string; choice: "local" | "bundle" | "merge_aliases" | "skip" };

const CONFLICT_KEYS = [
  "id",
  "kind",
  "beforeText",
  "localAfterText",
  "bundleAfterText",
  "term",
  "localAliases",
  "bundleAliases",
  "message",
] as const;

export function normalizeLexiconBundleExportPreview(raw: unknown): LexiconBundleExportPreview {
  const r: WireRecord = isRecord(raw) ? raw : {};
  return {
    ...pickCounts(r, EXPORT_PREVIEW_COUNTS),
    duplicateBeforeSamples: pickStringList(r, "duplicateBeforeSamples", "duplicate_before_samples") ?? [],
  };
}

// Blank strings count as missing.
function normalizeConflict(r: WireRecord): LexiconBundleConflict {
  const conflict = {} as LexiconBundleConflict;
  for (const key of CONFLICT_KEYS) conflict[key] = pickNonBlank(r, key) ?? null;
  return conflict;
}

export function normalizeLexiconBundleImportPreview(raw: WireRecord): LexiconBundleImportPreview {
  return { ...pickCounts(raw, IMPORT_PREVIEW_COUNTS), conflicts: recordList(raw.conflicts).map(normalizeConflict) };
}

export function normalizeLexiconBundleImportPreviewResult(raw: unknown): LexiconBundleImportPreviewResult | null {
  if (raw == null) return null;
  const r: WireRecord = isRecord(raw) ? raw : {};
  if (!isRecord(r.preview)) throw new Error("词表包预览数据无效");
  return {
    preview: normalizeLexiconBundleImportPreview(r.preview),
    bundleJson: pickString(r, "bundleJson", "bundle_json") ?? "",
  };
}

export async function lexiconBundleExportPreview(stableOnly: boolean): Promise<LexiconBundleExportPreview> {
  return normalizeLexiconBundleExportPreview(await invoke<unknown>("lexicon_bundle_export_preview", { stableOnly }));
}

export async function lexiconBundleExport(stableOnly: boolean, optionalLabel?: string | null): Promise<string | null> {
  return invoke<string | null>("lexicon_bundle_export", { stableOnly, optionalLabel: trimmedOrNull(optionalLabel) });
}

export async function lexiconBundleImportPreview(): Promise<LexiconBundleImportPreviewResult | null> {
  return normalizeLexiconBundleImportPreviewResult(await invoke<unknown>("lexicon_bundle_import_preview"));
}

export async function lexiconBundleImportApply(
  bundleJson: string,
  resolutions: LexiconBundleConflictResolution[],
): Promise<LexiconBundleImportApplyResult> {
  const raw = await invoke<unknown>("lexicon_bundle_import_apply", { bundleJson, resolutions });
  return pickCounts(isRecord(raw) ? raw : {}, APPLY_COUNTS);
}

export function formatLexiconBundleExportPreviewSummary(preview: LexiconBundleExportPreview, stableOnly: boolean): string {
  const parts = [`术语 ${preview.glossaryCount} 条`, `纠错规则 ${preview.rulesExportCount} 条（将写入词表包）`];
  if (stableOnly && preview.rulesAllDedupedCount > preview.rulesExportCount) {
    parts.push(`全量去重后共 ${preview.rulesAllDedupedCount} 条`);
  }
  return parts.join("；");
}

export function formatLexiconBundleExportCleanupHints(preview: LexiconBundleExportPreview, stableOnly: boolean): string[] {
  const hints: string[] = [];
  const hit1 = preview.excludedHit1Unaccepted;
  const learning = preview.excludedLearningUnaccepted;
  if (stableOnly && hit1 > 0) hints.push(`${hit1} 条仅命中 1 次且未采纳，勾选「仅稳定记忆」时将不导出`);
  if (stableOnly && learning > 0) hints.push(`${learning} 条学习中（命中 2 次），勾选「仅稳定记忆」时将不导出`);
  if (!stableOnly && hit1 > 0) hints.push(`将包含 ${hit1} 条仅命中 1 次且未采纳的记忆（建议导出前清理）`);
  if (preview.duplicateBeforeGroupCount > 0) {
    const samples = preview.duplicateBeforeSamples.slice(0, 3);
    const sampleText = samples.length > 0 ? `（如 ${samples.join("、")}）` : "";
    hints.push(
      `${preview.duplicateBeforeGroupCount} 组同错形对应多个正形${sampleText}，导出时会保留命中更高的一条，建议在记忆库先合并`,
    );
  }
  return hints;
}

export function formatLexiconBundlePreviewSummary(preview: LexiconBundleImportPreview): string {
  const parts = [
    `新增术语 ${preview.insertGlossary} 条`,
    `跳过术语 ${preview.skipGlossary} 条`,
    `新增规则 ${preview.insertRules} 条`,
    `跳过规则 ${preview.skipRules} 条`,
  ];
  if (preview.autoResolvedRules > 0) parts.push(`自动合并规则 ${preview.autoResolvedRules} 条`);
  if (preview.conflicts.length > 0) parts.push(`待处理冲突 ${preview.conflicts.length} 项`);
  return parts.join("；");
}
