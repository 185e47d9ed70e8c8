import { parseShellCommandError, ShellCommandError } from "./commandError";
import { invoke, type InvokeArgs } from "./core";
import type { EditLogEntryDto, ProjectDetail, ProjectMetadata, ProjectSummary, SegmentDto } from "./projectTypes";
import { isRecord, orNull, pickNumber, pickString, pickStringList, recordList, type WireRecord } from "./wire";

export { createProjectFromAudio as projectCreate, pickAudioPath } from "./fileApi";

export type ImportExchangeBundleResult = {
  project: ProjectDetail;
  importedCount: number;
  failedCount: number;
  failedLabels: string[];
  lexiconWarning: string | null;
};

export type BundleFileNameConflict = {
  id: string;
  incomingName: string;
  suggestedName: string;
  sourceProjectLabel: string;
  sourceKey: string;
  existingFileId: string | null;
  existingProjectId: string | null;
  existingProjectName: string | null;
};

export type ExchangeBundleImportPreview = {
  zipPath: string;
  kind: string;
  conflicts: BundleFileNameConflict[];
};

export type BundleFileNameResolution = { id: string; action: "overwrite" | "rename"; renameTo?: string | null };

// The nine commands that reject with {code, message}: callers always get a ShellCommandError.
async function invokeStructured<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch (error) {
    throw new ShellCommandError(parseShellCommandError(error));
  }
}

export function normalizeImportExchangeBundleResult(raw: unknown): ImportExchangeBundleResult {
  const r: WireRecord = isRecord(raw) ? raw : {};
  return {
    project: (isRecord(r.project) ? r.project : r) as ProjectDetail,
    importedCount: pickNumber(r, "importedCount", "imported_count") ?? 1,
    failedCount: pickNumber(r, "failedCount", "failed_count") ?? 0,
    failedLabels: pickStringList(r, "failedLabels", "failed_labels") ?? [],
    lexiconWarning: pickString(r, "lexiconWarning", "lexicon_warning") ?? null,
  };
}

export function normalizeBundleFileNameConflict(r: WireRecord): BundleFileNameConflict {
  return {
    id: pickString(r, "id") ?? "",
    incomingName: pickString(r, "incomingName", "incoming_name") ?? "",
    suggestedName: pickString(r, "suggestedName", "suggested_name") ?? "",
    sourceProjectLabel: pickString(r, "sourceProjectLabel", "source_project_label") ?? "",
    sourceKey: pickString(r, "sourceKey", "source_key") ?? "",
    existingFileId: pickString(r, "existingFileId", "existing_file_id") ?? null,
    existingProjectId: pickString(r, "existingProjectId", "existing_project_id") ?? null,
    existingProjectName: pickString(r, "existingProjectName", "existing_project_name") ?? null,
  };
}

export function normalizeExchangeBundleImportPreview(raw: unknown): ExchangeBundleImportPreview {
  const r: WireRecord = isRecord(raw) ? raw : {};
  return {
    zipPath: pickString(r, "zipPath", "zip_path") ?? "",
    kind: pickString(r, "kind") ?? "",
    conflicts: recordList(r.conflicts).map(normalizeBundleFileNameConflict),
  };
}

export async function projectList(): Promise<ProjectSummary[]> {
  return invoke<ProjectSummary[]>("project_list");
}

export async function projectLoad(projectId: string): Promise<ProjectDetail> {
  return invoke<ProjectDetail>("project_load", { projectId });
}

export async function projectListEditLog(projectId: string, limit?: number): Promise<EditLogEntryDto[]> {
  return invoke<EditLogEntryDto[]>("project_list_edit_log", { projectId, limit: limit ?? 40 });
}

export async function projectRecordEditLog(projectId: string, kind: string, detail: string): Promise<void> {
  return invoke<void>("project_record_edit_log", { projectId, kind, detail });
}

export async function fileRestoreSegmentsFromEditLog(fileId: string, editLogId: number): Promise<void> {
  return invoke<void>("file_restore_segments_from_edit_log", { fileId, editLogId });
}

export async function projectDelete(projectId: string): Promise<void> {
  return invokeStructured<void>("project_delete", { projectId });
}

export async function renameProject(projectId: string, name: string): Promise<ProjectDetail> {
  return invokeStructured<ProjectDetail>("rename_project", { projectId, name });
}

export async function updateProjectMetadata(projectId: string, metadata: ProjectMetadata): Promise<ProjectDetail> {
  return invokeStructured<ProjectDetail>("update_project_metadata", {
    projectId,
    narrator: orNull(metadata.narrator),
    recordedAt: orNull(metadata.recorded_at),
    location: orNull(metadata.location),
    subject: orNull(metadata.subject),
    transcriber: orNull(metadata.transcriber),
  });
}

export async function exportProjectBundle(
  projectId: string,
  fileId: string,
  defaultFilename: string,
  segments: SegmentDto[],
): Promise<string | null> {
  return invokeStructured<string | null>("export_project_bundle", { projectId, fileId, defaultFilename, segments });
}

export type LibraryBundleOverride = { projectId?: string | null; fileId?: string | null; segments?: SegmentDto[] };

export async function exportLibraryBundle(defaultFilename: string, override: LibraryBundleOverride = {}): Promise<string | null> {
  return invokeStructured<string | null>("export_library_bundle", {
    defaultFilename,
    overrideProjectId: orNull(override.projectId),
    overrideFileId: orNull(override.fileId),
    overrideSegments: override.segments ?? [],
  });
}

export async function importExchangeBundlePreview(): Promise<ExchangeBundleImportPreview | null> {
  const raw = await invokeStructured<unknown>("import_exchange_bundle_preview");
  return raw == null ? null : normalizeExchangeBundleImportPreview(raw);
}

export async function importExchangeBundleApply(
  zipPath: string,
  resolutions: BundleFileNameResolution[],
): Promise<ImportExchangeBundleResult> {
  return normalizeImportExchangeBundleResult(
    await invokeStructured<unknown>("import_exchange_bundle_apply", { zipPath, resolutions }),
  );
}

export async function importProjectBundle(): Promise<ImportExchangeBundleResult | null> {
  const raw = await invokeStructured<unknown>("import_project_bundle");
  return raw == null ? null : normalizeImportExchangeBundleResult(raw);
}

export async function exportTextFile(defaultFilename: string, content: string): Promise<string | null> {
  return invokeStructured<string | null>("export_text_file", { defaultFilename, content });
}

// Shows a written export selected in the file manager.
export async function revealExportInFileManager(path: string): Promise<void> {
  return invokeStructured<void>("reveal_export_in_file_manager", { path });
}
