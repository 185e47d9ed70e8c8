// The pure planning of a delivery DOCX export: appendix lines, the metadata line, the polish
// options, the edit-log record and the layout options sent with "export_docx".
import type { DocxDeliveryTimeBlockDto } from "../../ipc/exportDocxApi";
import type { EditLogEntryDto, ProjectMetadata } from "../../ipc/projectTypes";
import { formatHistorySubLines, parseEditLogDetail, summarizeHistoryHeadline } from "../editor/editHistoryFormat";
import { formatRecordingFileNameForExport, type DocxExportMode } from "./deliveryExportFormat";
import { resolveDocxDeliveryTimeBlocks, toDocxDeliveryTimeBlockPayload } from "./deliveryTimeBlocks";
import { buildExportPolishEditLogDetail, buildExportPolishRevisionLines, type ExportPolishEditLogDetail } from "./exportPolishSummary";
import {
  exportModeRequiresLlmPolish,
  exportWantsLlmPolish,
  joinSegmentTextsForExportPolish,
  type ExportPolishReadiness,
  type ExportPolishResult,
} from "./exportPolishModes";

export type DeliveryDocxExportRequest = {
  mode: DocxExportMode;
  includeRevisionAppendix: boolean;
  includeProjectMetadata?: boolean;
  llmPolish?: boolean;
  polishResult?: ExportPolishResult | null;
};

const APPENDIX_ROW_STOP_LINES = 90;
const APPENDIX_LINE_CAP = 120;
export const APPENDIX_EDIT_LOG_ROWS = 50;
const POLISH_APPENDIX_HEADING = "— 本次导出大模型润色 —";

export const DOCX_METADATA_FIELDS: readonly { key: keyof ProjectMetadata; label: string }[] = [
  { key: "narrator", label: "讲述人" },
  { key: "recorded_at", label: "时间" },
  { key: "location", label: "地点" },
  { key: "subject", label: "主题" },
  { key: "transcriber", label: "转录人" },
];

function formatAppendixTime(atMs: number): string {
  const date = new Date(atMs);
  if (Number.isNaN(date.getTime())) return String(atMs);
  try {
    return date.toLocaleString("zh-CN", { hour12: false });
  } catch {
    return String(atMs);
  }
}

export function buildDeliveryExportAppendixLines(rows: readonly EditLogEntryDto[], fileId: string | null): string[] {
  if (!fileId) return [];
  const lines: string[] = [];
  for (const row of rows) {
    if (lines.length >= APPENDIX_ROW_STOP_LINES) break;
    if (row.kind === "project_import" || parseEditLogDetail(row.detail)?.file_id !== fileId) continue;
    lines.push(`${formatAppendixTime(row.at_ms)} · ${summarizeHistoryHeadline(row.detail, row.kind)}`);
    lines.push(...formatHistorySubLines(row.detail).map((line) => `  ${line}`));
  }
  return lines.slice(0, APPENDIX_LINE_CAP);
}

export function listDocxProjectMetadataPreviewLines(project: ProjectMetadata | null | undefined): string[] {
  if (!project) return [];
  return DOCX_METADATA_FIELDS.flatMap(({ key, label }) => {
    const value = project[key]?.trim() ?? "";
    return value === "" ? [] : [`${label}：${value}`];
  });
}

export function buildDocxExportMetaLine(project: ProjectMetadata | null | undefined, includeProjectMetadata: boolean): string {
  return includeProjectMetadata ? listDocxProjectMetadataPreviewLines(project).join("\n") : "";
}

export function formatDocxFooterTranscribedDay(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

type PlanSegment = { idx: number; text: string };

export type DeliveryDocxPlanOptions = {
  exportMetaLine: string;
  appendixLines: string[];
  polishedParagraphs: string[] | null;
  polishBeforeJoined: string | null;
  polishCorrectedLines: string[] | null;
  polishTrackChanges: boolean;
  polishTrackAuthor: string | null;
};

export type DeliveryDocxPlan = {
  options: DeliveryDocxPlanOptions;
  polishedLines: string[] | null;
  breakAfterLine: number[];
  editLogDetail: ExportPolishEditLogDetail | null;
};

export type DeliveryDocxPlanInput = {
  request: DeliveryDocxExportRequest;
  segments: readonly PlanSegment[];
  editLogRows: readonly EditLogEntryDto[];
  fileId: string | null;
  exportMetaLine: string;
  polishReadiness: ExportPolishReadiness;
  resolveForDelivery: (segments: readonly PlanSegment[], result: ExportPolishResult) => ExportPolishResult;
  llmModelName: string;
};

export type DeliveryDocxPlanOutcome = { ok: true; plan: DeliveryDocxPlan } | { ok: false; error: string };

export function planDeliveryDocxExport(input: DeliveryDocxPlanInput): DeliveryDocxPlanOutcome {
  const { request, segments, fileId } = input;
  const withAppendix = request.includeRevisionAppendix && fileId !== null;
  const appendixLines = withAppendix ? buildDeliveryExportAppendixLines(input.editLogRows, fileId) : [];
  const wantsPolish = exportWantsLlmPolish(request.mode, request.llmPolish === true);
  if (exportModeRequiresLlmPolish(request.mode) && !wantsPolish) return { ok: false, error: "干净稿导出须走大模型润色。" };

  let paragraphs: string[] | null = null;
  let polishedLines: string[] | null = null;
  let breakAfterLine: number[] = [];
  let beforeJoined: string | null = null;
  if (wantsPolish) {
    beforeJoined = joinSegmentTextsForExportPolish(segments);
    if (!input.polishReadiness.canExport) return { ok: false, error: input.polishReadiness.blockReason?.trim() || "大模型润色不可用。" };
    if (!request.polishResult) return { ok: false, error: "缺少润色结果，请重试导出。" };
    let result: ExportPolishResult;
    try {
      result = input.resolveForDelivery(segments, request.polishResult);
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) };
    }
    paragraphs = result.paragraphs;
    polishedLines = result.correctedLines.length > 0 ? result.correctedLines : null;
    breakAfterLine = result.breakAfterLine;
    if (withAppendix && paragraphs.length > 0) {
      const summary = buildExportPolishRevisionLines(segments.map((s) => s.text), paragraphs);
      if (appendixLines.length > 0) appendixLines.push("");
      appendixLines.push(POLISH_APPENDIX_HEADING, ...summary);
    }
  }
  const hasParagraphs = paragraphs !== null && paragraphs.length > 0;
  const trackChanges = hasParagraphs && polishedLines !== null;
  const model = input.llmModelName.trim();
  return {
    ok: true,
    plan: {
      options: {
        exportMetaLine: input.exportMetaLine,
        appendixLines,
        polishedParagraphs: hasParagraphs ? paragraphs : null,
        polishBeforeJoined: hasParagraphs ? beforeJoined : null,
        polishCorrectedLines: hasParagraphs ? polishedLines : null,
        polishTrackChanges: trackChanges,
        polishTrackAuthor: request.mode === "clean" && trackChanges && model !== "" ? model : null,
      },
      polishedLines,
      breakAfterLine,
      editLogDetail: wantsPolish && hasParagraphs && fileId ? buildExportPolishEditLogDetail(fileId, segments.map((s) => s.text), paragraphs ?? []) : null,
    },
  };
}

export type DocxLayoutOptions = {
  deliveryTimeBlocks: DocxDeliveryTimeBlockDto[] | null;
  recordingFileName: string;
  footerTranscriberName: string | null;
  footerTranscribedAt: string;
};

export type DocxLayoutInput = {
  mode: DocxExportMode;
  allSegments: readonly { idx: number; start_sec: number; end_sec: number; text: string; frozen?: boolean }[];
  polishParagraphCountsPerBlock: readonly number[] | null;
  label: string;
  audioPath: string | null | undefined;
  project: ProjectMetadata | null | undefined;
  includeProjectMetadata: boolean;
  now?: Date;
};

export function buildDocxExportLayoutOptions(input: DocxLayoutInput): DocxLayoutOptions {
  let deliveryTimeBlocks: DocxDeliveryTimeBlockDto[] | null = null;
  if (input.mode !== "verbatim") {
    const blocks = resolveDocxDeliveryTimeBlocks(input.allSegments);
    deliveryTimeBlocks = toDocxDeliveryTimeBlockPayload(blocks, input.polishParagraphCountsPerBlock ?? blocks.map((b) => b.segmentCount));
  }
  const transcriber = input.project?.transcriber?.trim() ?? "";
  return {
    deliveryTimeBlocks,
    recordingFileName: formatRecordingFileNameForExport(input.label, input.audioPath),
    footerTranscriberName: input.includeProjectMetadata && transcriber !== "" ? null : transcriber,
    footerTranscribedAt: formatDocxFooterTranscribedDay(input.now),
  };
}
