// Imports a list of paths one after another and reloads the project once at the end.
import type { ImportFileKind, ImportFileToProjectOptions } from "./projectImportDuplicate";

export const AUDIO_EXTENSIONS: ReadonlySet<string> = new Set(["mp3", "wav", "m4a"]);
export const TRANSCRIPT_EXTENSIONS: ReadonlySet<string> = new Set(["txt", "srt", "vtt"]);

export type DroppedFileKind = "audio" | "transcript";
export type BatchImportResult = { imported: number; skipped: number; unsupported: number };
export type ImportFileToProjectFn = (kind: ImportFileKind, path: string, options: ImportFileToProjectOptions) => Promise<boolean>;

// The extension is whatever follows the last dot of the whole path.
export function resolveDroppedFileKind(path: string): DroppedFileKind | null {
  const dot = path.lastIndexOf(".");
  const ext = dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
  if (AUDIO_EXTENSIONS.has(ext)) return "audio";
  if (TRANSCRIPT_EXTENSIONS.has(ext)) return "transcript";
  return null;
}

async function runBatch(
  importFile: ImportFileToProjectFn,
  paths: readonly string[],
  reload: () => Promise<void>,
  kindOf: (path: string) => ImportFileKind | null,
): Promise<BatchImportResult> {
  const result: BatchImportResult = { imported: 0, skipped: 0, unsupported: 0 };
  for (const path of new Set(paths)) {
    const kind = kindOf(path);
    if (kind === null) {
      result.skipped += 1;
      result.unsupported += 1;
      continue;
    }
    // A failed import has already shown its error; the batch goes on.
    const imported = await importFile(kind, path, { skipReload: true }).catch(() => false);
    if (imported) result.imported += 1;
    else result.skipped += 1;
  }
  if (result.imported > 0) await reload();
  return result;
}

export function importDroppedPathsToProject(
  importFile: ImportFileToProjectFn,
  paths: readonly string[],
  reload: () => Promise<void>,
): Promise<BatchImportResult> {
  return runBatch(importFile, paths, reload, (path) => {
    const kind = resolveDroppedFileKind(path);
    return kind === null ? null : kind === "audio" ? "audio" : "text";
  });
}

export async function importAudioPathsToProject(
  importFile: ImportFileToProjectFn,
  paths: readonly string[],
  reload: () => Promise<void>,
): Promise<{ imported: number; skipped: number }> {
  const { imported, skipped } = await runBatch(importFile, paths, reload, () => "audio");
  return { imported, skipped };
}
