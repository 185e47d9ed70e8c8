// What the lexicon bundle dialogs say about a preview: the export's counts and cleanup hints, and
// what an import would add, skip and leave to decide.
import type { LexiconBundleExportPreview, LexiconBundleImportPreview } from "../../ipc/lexiconBundleApi";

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
