// For a text-only file, the project's file whose audio the editor can offer as its waveform.
import type { FileSummary } from "../../../ipc/projectTypes";

export function resolveLegacyWaveformFallbackFile(
  currentFileId: string | null,
  files: readonly FileSummary[],
  hasAudioSource: boolean,
): FileSummary | null {
  if (hasAudioSource || !currentFileId || files.length === 0) return null;
  const current = files.find((f) => f.id === currentFileId);
  if (!current || current.file_type !== "text") return null;
  return files.find((f) => f.id !== currentFileId && (f.file_type === "paired" || f.file_type === "audio_only")) ?? null;
}
