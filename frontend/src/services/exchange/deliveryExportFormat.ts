// Plain-text and subtitle formatting of a transcript, the export modes and the proposed file names.
import type { SegmentDto } from "../../ipc/projectTypes";

export type DocxExportMode = "verbatim" | "lecture" | "clean";

export const DOCX_EXPORT_MODES: readonly { mode: DocxExportMode; label: string; hint: string }[] = [
  { mode: "verbatim", label: "逐字稿", hint: "每段带起止时间码，正文与时间行分开排版。" },
  { mode: "lecture", label: "讲稿", hint: "按语段自然段；各连续块左上/右下标起止时间，块间空行；文末写录音文件名。" },
  { mode: "clean", label: "干净稿", hint: "版式同讲稿（段间空行）；导出时自动大模型润色整理。" },
];

export function docxExportModeLabel(mode: string): string {
  return DOCX_EXPORT_MODES.find((m) => m.mode === mode)?.label ?? "导出";
}

// A segment row as the formatters read it: idx is its position in the list.
export type ExportSegment = Pick<SegmentDto, "idx" | "start_sec" | "end_sec" | "text" | "annotation"> & { frozen?: boolean };

export function withPositionIdx<T extends { idx: number }>(segments: readonly T[]): T[] {
  return segments.map((s, idx) => ({ ...s, idx }));
}

export function segmentsForDeliveryExport<T extends { frozen?: boolean }>(segments: readonly T[]): T[] {
  return segments.filter((s) => s.frozen !== true);
}

export const countFrozenSegments = (segments: readonly { frozen?: boolean }[]): number =>
  segments.length - segmentsForDeliveryExport(segments).length;

// What an export dialog says about the frozen segments it leaves out; empty when there are none.
export const frozenLeftOutNote = (count: number): string => (count > 0 ? `${count} 条冻结语段不会导出` : "");

export function formatSegmentTextWithAnnotation(segment: Pick<ExportSegment, "text" | "annotation">): string {
  const note = segment.annotation?.trim() ?? "";
  return note === "" ? segment.text : `${segment.text}（${note}）`;
}

export function formatTxt(segments: readonly ExportSegment[]): string {
  return segments.map(formatSegmentTextWithAnnotation).join("\n");
}

const pad = (value: number, width: number) => String(value).padStart(width, "0");

export function formatSrtTime(seconds: number): string {
  const sec = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const totalMs = Math.round(sec * 1000);
  const ms = totalMs % 1000;
  const totalSec = Math.floor(totalMs / 1000);
  const h = Math.floor(totalSec / 3600);
  const m = Math.floor((totalSec % 3600) / 60);
  return `${pad(h, 2)}:${pad(m, 2)}:${pad(totalSec % 60, 2)},${pad(ms, 3)}`;
}

export function formatSrt(segments: readonly ExportSegment[]): string {
  return segments
    .map((s, i) => {
      const text = formatSegmentTextWithAnnotation(s).replace(/\r\n/g, "\n").trimEnd();
      return `${i + 1}\n${formatSrtTime(s.start_sec)} --> ${formatSrtTime(s.end_sec)}\n${text}\n`;
    })
    .join("\n");
}

const UNSAFE_NAME_CHARS = new Set(["/", "\\", "?", "%", "*", ":", "|", '"', "<", ">"]);
const RESERVED_NAMES = new Set(["CON", "PRN", "AUX", "NUL", ...[1, 2, 3, 4, 5, 6, 7, 8, 9].flatMap((n) => [`COM${n}`, `LPT${n}`])]);

export function safeExportBasename(name: string, extension: "txt" | "srt" | "docx" | "zip"): string {
  const replaced = Array.from(name, (ch) => ((ch.codePointAt(0) ?? 0) <= 0x1f || UNSAFE_NAME_CHARS.has(ch) ? "_" : ch)).join("");
  let stem = replaced.replace(/_+/g, "_").replace(/^[.\s]+|[.\s]+$/g, "");
  if (RESERVED_NAMES.has(stem.toUpperCase())) stem += "_";
  if (/^_*$/.test(stem)) stem = "export";
  return `${stem}.${extension}`;
}

export function docxExportBasename(label: string, mode: string): string {
  const stem = label.trim() || "export";
  return safeExportBasename(`${stem}-${docxExportModeLabel(mode)}`, "docx");
}

// The export's label: the open file's trimmed name, else the project's name.
export function exportLabel(fileName: string | null | undefined, projectName: string): string {
  const name = fileName?.trim() ?? "";
  return name !== "" ? name : projectName;
}

export function recordingFileNameFromAudioPath(audioPath: string | null | undefined): string {
  const parts = (audioPath ?? "").split(/[/\\]/);
  return parts[parts.length - 1] ?? "";
}

// The recording as the user imported it: its shown name with the extension of the stored
// medium (whose own name is generated), unless the shown name ends with it already.
export function formatRecordingFileNameForExport(displayName: string, audioPath: string | null | undefined): string {
  const shown = displayName.trim();
  if (shown === "") return "";
  const stored = recordingFileNameFromAudioPath(audioPath);
  const dot = stored.lastIndexOf(".");
  const extension = dot > 0 ? stored.slice(dot) : "";
  if (extension.length < 2 || shown.toLowerCase().endsWith(extension.toLowerCase())) return shown;
  return shown + extension;
}
