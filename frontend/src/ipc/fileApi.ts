import { invoke } from "./core";
import type { FileDetail, FileSummary, ProjectDetail, SegmentDto } from "./projectTypes";
import { orNull } from "./wire";

export type TranscriptImportOutcome =
  | { outcome: "attached"; project: ProjectDetail; file_id: string }
  | { outcome: "created_text"; project: ProjectDetail; file_id: string }
  | { outcome: "need_target"; candidates: FileSummary[]; transcript_stem: string };

export type ImportDuplicateFileMatch = { fileId: string; fileName: string };
export type ImportDuplicateCheck = { bySourcePath: ImportDuplicateFileMatch[]; byContentHash: ImportDuplicateFileMatch[] };
export type FilePlacementResult = { fileId: string; finalName: string; renamed: boolean };

export type CorrectionExplicitPairDto = { beforeText: string; afterText: string };
export type CorrectionLearnBaselineTextDto = { uid: string; text: string };
export type SaveSegmentsOptions = {
  countHits?: boolean;
  explicitPairs?: CorrectionExplicitPairDto[];
  learnBaselineTexts?: CorrectionLearnBaselineTextDto[];
};

export async function createEmptyProject(name: string): Promise<ProjectDetail> {
  return invoke<ProjectDetail>("create_empty_project", { name });
}

export async function pickAudioPath(): Promise<string | null> {
  return invoke<string | null>("pick_audio_path");
}

export async function pickAudioPaths(): Promise<string[]> {
  return invoke<string[]>("pick_audio_paths");
}

export async function createProjectFromAudio(name: string, srcPath: string): Promise<ProjectDetail> {
  return invoke<ProjectDetail>("project_create_from_audio", { name, srcPath });
}

export async function createEmptyTextFile(projectId: string, name: string): Promise<ProjectDetail> {
  return invoke<ProjectDetail>("create_empty_text_file", { projectId, name });
}

export async function importAudioToProject(projectId: string, name: string, srcPath: string): Promise<ProjectDetail> {
  return invoke<ProjectDetail>("import_audio_to_project", { projectId, name, srcPath });
}

export async function importTextToProject(projectId: string, name: string, srcPath: string): Promise<ProjectDetail> {
  return invoke<ProjectDetail>("import_text_to_project", { projectId, name, srcPath });
}

export async function importTranscriptToProject(
  projectId: string,
  srcPath: string,
  targetFileId?: string | null,
): Promise<TranscriptImportOutcome> {
  return invoke<TranscriptImportOutcome>("import_transcript_to_project", {
    projectId,
    srcPath,
    targetFileId: orNull(targetFileId),
  });
}

export async function checkProjectImportDuplicate(
  projectId: string,
  srcPath: string,
  replaceTargetFileId?: string | null,
): Promise<ImportDuplicateCheck> {
  return invoke<ImportDuplicateCheck>("check_project_import_duplicate", {
    projectId,
    srcPath,
    replaceTargetFileId: orNull(replaceTargetFileId),
  });
}

export async function pickTextPath(): Promise<string | null> {
  return invoke<string | null>("pick_text_path");
}

export async function createProjectFromText(name: string, srcPath: string): Promise<ProjectDetail> {
  return invoke<ProjectDetail>("create_project_from_text", { name, srcPath });
}

export async function listFiles(projectId: string): Promise<FileSummary[]> {
  return invoke<FileSummary[]>("list_files", { projectId });
}

export async function loadFile(fileId: string): Promise<FileDetail> {
  return invoke<FileDetail>("load_file", { fileId });
}

// The same, for a re-read in the background: a long answer is read without holding the page.
export async function loadFileInSlices(fileId: string): Promise<FileDetail> {
  return invoke<FileDetail>("load_file", { fileId }, { readInSlices: true });
}

export async function renameFile(fileId: string, name: string): Promise<void> {
  return invoke<void>("rename_file", { fileId, name });
}

export async function deleteFile(fileId: string): Promise<void> {
  return invoke<void>("delete_file", { fileId });
}

export async function moveFileToProject(fileId: string, destProjectId: string): Promise<FilePlacementResult> {
  return invoke<FilePlacementResult>("move_file_to_project", { fileId, destProjectId });
}

export async function copyFileToProject(fileId: string, destProjectId: string): Promise<FilePlacementResult> {
  return invoke<FilePlacementResult>("copy_file_to_project", { fileId, destProjectId });
}

export async function revealProjectInFileManager(projectId: string): Promise<void> {
  return invoke<void>("reveal_project_in_file_manager", { projectId });
}

export async function revealFileInFileManager(fileId: string): Promise<void> {
  return invoke<void>("reveal_file_in_file_manager", { fileId });
}

export function fileSaveSegmentsArgs(fileId: string, segments: SegmentDto[], options: SaveSegmentsOptions = {}) {
  return {
    fileId,
    segments,
    countHits: options.countHits ?? true,
    explicitPairs: options.explicitPairs ?? [],
    learnBaselineTexts: options.learnBaselineTexts ?? [],
  };
}

// How the list a save stored compares with the one it was sent: the positions (in list order) at which
// the stored list, as "load_file" reads it, differs, how many rows the file holds, and the stored
// list's revision. `staleBase`: the save sent changed records against a revision the file no longer
// holds, and nothing was saved.
export type SegmentSaveAnswer = { storedCount: number; changedRows: number[]; revision?: string; staleBase?: boolean };

export async function fileSaveSegments(fileId: string, segments: SegmentDto[], options: SaveSegmentsOptions = {}): Promise<SegmentSaveAnswer> {
  return invoke<SegmentSaveAnswer>("file_save_segments", fileSaveSegmentsArgs(fileId, segments, options));
}

// A save of a list `rowCount` long that sends only the records at `sentRows`: the others are those of
// the stored list of revision `baseRevision`.
export type SegmentRowChanges = { baseRevision: string; rowCount: number; sentRows: number[] };

export async function fileSaveSegmentRows(fileId: string, records: SegmentDto[], changes: SegmentRowChanges, options: SaveSegmentsOptions = {}): Promise<SegmentSaveAnswer> {
  return invoke<SegmentSaveAnswer>("file_save_segments", { ...fileSaveSegmentsArgs(fileId, records, options), ...changes });
}

// Whether the file now holds exactly the sent list, so reading it back would give nothing new.
export const storedAsSent = (answer: SegmentSaveAnswer | null | undefined, sentCount: number): boolean =>
  answer != null && answer.staleBase !== true && answer.storedCount === sentCount && Array.isArray(answer.changedRows) && answer.changedRows.length === 0;

export type LegacyProjectDetail = ProjectDetail & { audio_storage_path: string; segments: SegmentDto[] };

// For views that still expect one audio and one segment list per project.
export async function adaptToLegacyProjectDetail(project: ProjectDetail): Promise<LegacyProjectDetail> {
  const first = project.files[0];
  if (!first) return { ...project, audio_storage_path: "", segments: [] };
  const file = await loadFile(first.id);
  return { ...project, audio_storage_path: file.audio_path ?? "", segments: file.segments };
}
