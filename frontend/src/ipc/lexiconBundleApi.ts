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
