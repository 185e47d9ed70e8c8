// Transcript imports: the duplicate question in front of a copy, and the loop that asks for a
// target when several recordings carry the transcript's name.
import { importTranscriptToProject, type ImportDuplicateCheck } from "../../ipc/fileApi";
import type { FileSummary } from "../../ipc/projectTypes";
import {
  countStemAttachCandidates,
  hasImportDuplicate,
  importFileDisplayName,
  pickDuplicateOpenExistingFileId,
  type DuplicateImportDecision,
} from "./projectImportDuplicate";

export type AttachImportTargetPrompt = { sourcePath: string; candidates: FileSummary[]; transcriptStem: string | null };
export type AskAttachImportTarget = (prompt: AttachImportTargetPrompt) => Promise<string | null>;

export type HubTextDuplicateDeps = {
  files: readonly FileSummary[];
  openFile: (fileId: string) => void;
  check: (projectId: string, path: string) => Promise<ImportDuplicateCheck>;
  ask: (check: ImportDuplicateCheck) => Promise<DuplicateImportDecision>;
};

// The duplicate answer shared by audio and transcripts: go on only with "import_copy".
export async function settleDuplicateDecision(
  check: ImportDuplicateCheck,
  ask: HubTextDuplicateDeps["ask"],
  openFile: (fileId: string) => void,
): Promise<boolean> {
  if (!hasImportDuplicate(check)) return true;
  const decision = await ask(check);
  if (decision === "open_existing") {
    const fileId = pickDuplicateOpenExistingFileId(check);
    if (fileId) openFile(fileId);
  }
  return decision === "import_copy";
}

export async function confirmHubTextDuplicateIfNeeded(projectId: string, path: string, deps: HubTextDuplicateDeps): Promise<boolean> {
  // A transcript that will attach to a recording is no copy: nothing to ask.
  if (countStemAttachCandidates(deps.files, importFileDisplayName(path, "text")) > 0) return true;
  return settleDuplicateDecision(await deps.check(projectId, path), deps.ask, deps.openFile);
}

export async function resolveTranscriptImport(
  projectId: string,
  path: string,
  askTarget: AskAttachImportTarget,
  targetFileId: string | null = null,
): Promise<{ ok: boolean; fileId: string | null }> {
  let target = targetFileId;
  for (;;) {
    const outcome = await importTranscriptToProject(projectId, path, target);
    if (outcome.outcome === "attached" || outcome.outcome === "created_text") return { ok: true, fileId: outcome.file_id };
    if (outcome.outcome !== "need_target") return { ok: false, fileId: null };
    target = await askTarget({ sourcePath: path, candidates: outcome.candidates, transcriptStem: outcome.transcript_stem });
    if (target === null) return { ok: false, fileId: null };
  }
}
