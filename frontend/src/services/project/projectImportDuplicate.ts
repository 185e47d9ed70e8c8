// The duplicate check's types and the pure decisions around it: display names, the dialog body,
// which existing file to open, and whether a transcript will attach rather than be copied.
import type { ImportDuplicateCheck, ImportDuplicateFileMatch } from "../../ipc/fileApi";
import type { FileSummary } from "../../ipc/projectTypes";

export type { ImportDuplicateCheck, ImportDuplicateFileMatch };
export type ImportFileKind = "audio" | "text";
export type DuplicateImportDecision = "cancel" | "open_existing" | "import_copy";
export type ImportFileToProjectOptions = { skipReload?: boolean };

const UNNAMED: Record<ImportFileKind, string> = { audio: "未命名音频", text: "未命名文本" };
const SHOWN_NAMES = 3;

export const DUPLICATE_IMPORT_COPY_NOTE = "再次导入将创建新副本，不会覆盖已有语段或音频。";

// The file name without its last extension; a trailing full stop stays.
export function importFileDisplayName(path: string, kind: ImportFileKind): string {
  const leaf = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const stem = leaf.replace(/\.[^.]+$/, "").trim();
  return stem === "" ? UNNAMED[kind] : stem;
}

export function formatDuplicateFileNames(matches: readonly ImportDuplicateFileMatch[]): string {
  const names = [...new Set(matches.map((m) => m.fileName))];
  if (names.length <= SHOWN_NAMES) return names.map((n) => `「${n}」`).join("、");
  return `${names
    .slice(0, SHOWN_NAMES)
    .map((n) => `「${n}」`)
    .join("")}等 ${names.length} 个文件`;
}

export function buildDuplicateImportConfirmBody(check: ImportDuplicateCheck): string {
  let body = "";
  if (check.bySourcePath.length > 0) body += `该文件路径已在当前项目中导入过（${formatDuplicateFileNames(check.bySourcePath)}）。`;
  if (check.byContentHash.length > 0) body += `检测到与所选文件内容相同的已有文件（${formatDuplicateFileNames(check.byContentHash)}）。`;
  return body + DUPLICATE_IMPORT_COPY_NOTE;
}

export function hasImportDuplicate(check: ImportDuplicateCheck): boolean {
  return check.bySourcePath.length > 0 || check.byContentHash.length > 0;
}

export function pickDuplicateOpenExistingFileId(check: ImportDuplicateCheck): string | null {
  return check.bySourcePath[0]?.fileId ?? check.byContentHash[0]?.fileId ?? null;
}

export function canOpenExistingDuplicate(check: ImportDuplicateCheck): boolean {
  return pickDuplicateOpenExistingFileId(check) !== null;
}

// The backend's match for a transcript without a target: recordings named exactly like its stem.
export function countStemAttachCandidates(files: readonly Pick<FileSummary, "name" | "file_type">[], stem: string): number {
  return files.filter((f) => (f.file_type === "paired" || f.file_type === "audio_only") && f.name === stem).length;
}
