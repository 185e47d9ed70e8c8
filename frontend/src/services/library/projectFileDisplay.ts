// Texts of a file row: the meta line, the type and stage labels, and the project's session line.
import type { FileSummary, ProjectMetadata } from "../../ipc/projectTypes";
import { formatMediaTime } from "../text/formatMediaTime";

const META_SEPARATOR = " · ";
const KB = 1024;
const MB = 1024 * 1024;
const pad2 = (n: number) => String(n).padStart(2, "0");

export function formatHubFileDuration(durationSec: number | null | undefined): string {
  if (typeof durationSec !== "number" || !Number.isFinite(durationSec) || durationSec <= 0) return "时长未知";
  return formatMediaTime(Math.round(durationSec));
}

export function formatImportSourceSize(bytes: number): string {
  if (bytes >= MB) {
    const mb = bytes / MB;
    return mb < 10 ? `${mb.toFixed(1)} MB` : `${Math.round(mb)} MB`;
  }
  if (bytes >= KB) return `${Math.round(bytes / KB)} KB`;
  return `${bytes} B`;
}

// Month and day, then the local 24-hour time: "3月5日 09:07".
export function formatWorkspaceFileTime(ms: number): string {
  const d = new Date(ms);
  return `${d.getMonth() + 1}月${d.getDate()}日 ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export function formatHubFileAudioMetaLine(
  file: Pick<FileSummary, "file_type" | "duration_sec" | "import_source_size" | "media_missing" | "updated_at_ms">,
  projectName?: string,
): string {
  const parts = [file.file_type === "text" ? "文本" : "音频"];
  if (file.file_type !== "text") parts.push(formatHubFileDuration(file.duration_sec));
  if (typeof file.import_source_size === "number" && file.import_source_size > 0) parts.push(formatImportSourceSize(file.import_source_size));
  if (file.media_missing) parts.push("缺媒体");
  if (projectName) parts.push(projectName);
  parts.push(formatWorkspaceFileTime(file.updated_at_ms));
  return parts.join(META_SEPARATOR);
}

export function formatProjectFileType(fileType: string): string {
  if (fileType === "text") return "文本";
  if (fileType === "paired") return "音视频";
  if (fileType === "audio_only") return "音频";
  return fileType;
}

export function formatProjectHubMetadataLine(meta: ProjectMetadata): string | null {
  const filled = [meta.recorded_at, meta.subject, meta.narrator].map((v) => (v ?? "").trim()).filter((v) => v !== "");
  return filled.length === 0 ? null : filled.join(META_SEPARATOR);
}

export type HubFileStageCounts = { total: number; draft: number; firstProof: number; finalized: number };

const wholeCount = (n: number | null | undefined) => (typeof n === "number" && Number.isFinite(n) ? Math.max(0, Math.floor(n)) : 0);

// Reconciled so that the parts always add up to the total.
export function hubFileStageCounts(file: Pick<FileSummary, "segment_count" | "first_proof_count" | "finalized_count">): HubFileStageCounts {
  const total = wholeCount(file.segment_count);
  const firstProof = Math.min(total, wholeCount(file.first_proof_count));
  const finalized = Math.min(total - firstProof, wholeCount(file.finalized_count));
  return { total, firstProof, finalized, draft: total - firstProof - finalized };
}

export function formatHubFileStageLegend(counts: HubFileStageCounts): string {
  if (counts.total === 0) return "未转录";
  return `草稿 ${counts.draft} · 一校 ${counts.firstProof} · 定稿 ${counts.finalized}`;
}

export function formatLedgerStageLabel(counts: HubFileStageCounts): string {
  if (counts.finalized > 0) return `定稿 ${counts.finalized}`;
  if (counts.firstProof > 0) return `一校 ${counts.firstProof}`;
  return `草稿 ${counts.draft}`;
}
