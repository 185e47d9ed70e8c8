import { invoke } from "./core";
import type { SegmentDto } from "./projectTypes";
import { orNull, trimmedOrNull } from "./wire";

export type DocxDeliveryTimeBlockDto = { startSec: number; endSec: number; unitCount: number };

export type ExportDocxOptions = {
  defaultFilename: string;
  title: string;
  exportMode: string;
  segments: SegmentDto[];
  exportMetaLine?: string | null;
  appendixLines?: string[];
  polishedParagraphs?: string[] | null;
  polishBeforeJoined?: string | null;
  polishCorrectedLines?: string[] | null;
  polishTrackChanges?: boolean | null;
  polishTrackAuthor?: string | null;
  deliveryTimeBlocks?: DocxDeliveryTimeBlockDto[] | null;
  recordingFileName?: string | null;
  footerTranscriberName?: string | null;
  footerTranscribedAt?: string | null;
};

// Every option key travels; the saved path, or null when the user cancels.
export async function exportDocx(options: ExportDocxOptions): Promise<string | null> {
  return invoke<string | null>("export_docx", {
    defaultFilename: options.defaultFilename,
    title: options.title,
    exportMode: options.exportMode,
    segments: options.segments,
    exportMetaLine: orNull(options.exportMetaLine),
    appendixLines: options.appendixLines ?? [],
    polishedParagraphs: orNull(options.polishedParagraphs),
    polishBeforeJoined: orNull(options.polishBeforeJoined),
    polishCorrectedLines: orNull(options.polishCorrectedLines),
    polishTrackChanges: orNull(options.polishTrackChanges),
    polishTrackAuthor: trimmedOrNull(options.polishTrackAuthor),
    deliveryTimeBlocks: orNull(options.deliveryTimeBlocks),
    recordingFileName: orNull(options.recordingFileName),
    footerTranscriberName: orNull(options.footerTranscriberName),
    footerTranscribedAt: orNull(options.footerTranscribedAt),
  });
}
