// The workspace's exports: TXT and SRT of the open file, the delivery DOCX, project and library
// bundles with their scope dialog, the bundle import and the diagnostics zip.
import { useCallback, useRef, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { exportDocx } from "../ipc/exportDocxApi";
import { exportLibraryBundle, exportProjectBundle as exportProjectBundleCmd, exportTextFile, projectListEditLog, projectRecordEditLog } from "../ipc/projectCrudApi";
import type { EditLogEntryDto, SegmentDto } from "../ipc/projectTypes";
import {
  docxExportBasename,
  countFrozenSegments,
  exportLabel,
  formatSrt,
  formatTxt,
  safeExportBasename,
  segmentsForDeliveryExport,
  withPositionIdx,
} from "../services/exchange/deliveryExportFormat";
import {
  APPENDIX_EDIT_LOG_ROWS,
  buildDocxExportLayoutOptions,
  buildDocxExportMetaLine,
  planDeliveryDocxExport,
  type DeliveryDocxExportRequest,
} from "../services/exchange/deliveryDocxPlan";
import { mergeExportPolishBreaksWithBlockBoundaries, resolveDocxDeliveryTimeBlocks, resolvePolishParagraphCountsPerBlock } from "../services/exchange/deliveryTimeBlocks";
import { buildParagraphsFromBreaks } from "../services/exchange/exportParagraphs";
import {
  assessExportPolishReadiness,
  configuredLlmModelName,
  exportWantsLlmPolish,
  fetchExportPolishResult,
  resolveExportPolishBlockReason,
  resolveExportPolishForDelivery,
} from "../services/exchange/exportPolishModes";
import { diagnosticExportNotice, runDiagnosticExport } from "../services/diagnostic/diagnosticExport";
import { syncOnboardingExport } from "../services/onboarding/onboardingAutoSync";
import { pushExportFailureActivity } from "../services/ui/pushActivity";
import { showExportSavedToast } from "../services/exchange/exportSavedToast";
import { toast } from "../services/ui/toast";
import { useBundleImportConflictController, type BundleImportHost } from "./useBundleImportConflictController";
import type { WorkspaceProject } from "./useProjectEditorState";

export type ExportBundleScope = "project" | "library";

export type ExportControllerHost = BundleImportHost & {
  current: WorkspaceProject | null;
  currentFileId: string | null;
  audioStoragePath: string;
  getCurrentSegmentsSnapshot: () => SegmentDto[];
  flushSegmentTextDrafts: () => void;
};

const LIBRARY_BUNDLE_FILENAME = "kerno-library-bundle.zip";

export function useExportController(host: ExportControllerHost) {
  const live = useRef(host);
  live.current = host;
  const bundleImport = useBundleImportConflictController(host);
  const [exportBundleScopeOpen, setScopeOpen] = useState(false);
  const [exportBundleScope, setExportBundleScope] = useState<ExportBundleScope>("project");
  const canExportCurrentProjectBundle = host.current !== null && host.currentFileId !== null;

  const target = () => {
    const { current, currentFileId } = live.current;
    if (!current) return null;
    const fileName = current.files.find((f) => f.id === currentFileId)?.name;
    return { project: current, fileId: currentFileId, label: exportLabel(currentFileId ? fileName : null, current.name) };
  };

  const reportFailure = useCallback((formatLabel: string, error: unknown) => {
    const t = target();
    const message = shellCommandErrorMessage(error);
    live.current.setError(message);
    if (t) pushExportFailureActivity(formatLabel, message, t.project.id, t.fileId, t.label);
  }, []);

  const snapshot = () => {
    live.current.flushSegmentTextDrafts();
    return withPositionIdx(live.current.getCurrentSegmentsSnapshot());
  };

  const exportPlain = useCallback(async (formatLabel: "TXT" | "SRT") => {
    const t = target();
    if (!t) return;
    live.current.setError("");
    try {
      const all = snapshot();
      const segments = segmentsForDeliveryExport(all);
      const content = formatLabel === "TXT" ? formatTxt(segments) : formatSrt(segments);
      const path = await exportTextFile(safeExportBasename(t.label, formatLabel === "TXT" ? "txt" : "srt"), content);
      if (path) showExportSavedToast(` ${formatLabel}`, path, countFrozenSegments(all));
      syncOnboardingExport();
    } catch (error) {
      reportFailure(formatLabel, error);
    }
  }, [reportFailure]);

  const exportDeliveryDocx = useCallback(async (request: DeliveryDocxExportRequest) => {
    const t = target();
    if (!t) return;
    const h = live.current;
    h.setError("");
    const allSegments = snapshot();
    const segments = segmentsForDeliveryExport(allSegments);
    const wantsPolish = exportWantsLlmPolish(request.mode, request.llmPolish === true);
    h.beginBusy(wantsPolish ? "export_polish" : "export_docx");
    try {
      let rows: EditLogEntryDto[] = [];
      if (request.includeRevisionAppendix && t.fileId) rows = await projectListEditLog(t.project.id, APPENDIX_EDIT_LOG_ROWS);
      let polishResult = request.polishResult ?? null;
      if (wantsPolish) {
        const blockReason = resolveExportPolishBlockReason(segments);
        if (blockReason) throw new Error(blockReason);
        polishResult = await fetchExportPolishResult(segments);
      }
      const outcome = planDeliveryDocxExport({
        request: { ...request, polishResult },
        segments,
        editLogRows: rows,
        fileId: t.fileId,
        exportMetaLine: buildDocxExportMetaLine(t.project, request.includeProjectMetadata === true),
        polishReadiness: assessExportPolishReadiness(segments, request.mode, request.llmPolish === true),
        resolveForDelivery: resolveExportPolishForDelivery,
        llmModelName: configuredLlmModelName(),
      });
      if (!outcome.ok) throw new Error(outcome.error);
      const { plan } = outcome;
      let paragraphCounts: number[] | null = null;
      if (plan.options.polishedParagraphs && plan.polishedLines) {
        const lines = plan.polishedLines;
        const blocks = resolveDocxDeliveryTimeBlocks(allSegments);
        const breaks = mergeExportPolishBreaksWithBlockBoundaries(lines.length, plan.breakAfterLine, blocks);
        const paragraphs = buildParagraphsFromBreaks(lines, breaks);
        plan.options.polishedParagraphs = paragraphs;
        paragraphCounts = resolvePolishParagraphCountsPerBlock(paragraphs.length, lines.length, breaks, blocks);
      } else if (plan.options.polishedParagraphs) {
        paragraphCounts = [plan.options.polishedParagraphs.length];
      }
      const layout = buildDocxExportLayoutOptions({
        mode: request.mode,
        allSegments,
        polishParagraphCountsPerBlock: paragraphCounts,
        label: t.label,
        audioPath: h.audioStoragePath,
        project: t.project,
        includeProjectMetadata: request.includeProjectMetadata === true,
      });
      const path = await exportDocx({
        defaultFilename: docxExportBasename(t.label, request.mode),
        title: t.label,
        exportMode: request.mode,
        segments,
        ...plan.options,
        ...layout,
      });
      if (plan.editLogDetail) {
        await projectRecordEditLog(t.project.id, "export_llm_polish", JSON.stringify(plan.editLogDetail)).catch(() => undefined);
      }
      if (path) showExportSavedToast(" Word", path, countFrozenSegments(allSegments));
      syncOnboardingExport();
    } catch (error) {
      reportFailure("交付 DOCX", error);
    } finally {
      live.current.endBusy();
    }
  }, [reportFailure]);

  const exportProjectBundle = useCallback(() => {
    live.current.setError("");
    setExportBundleScope(live.current.current !== null && live.current.currentFileId !== null ? "project" : "library");
    setScopeOpen(true);
  }, []);

  const closeExportBundleScope = useCallback(() => setScopeOpen(false), []);

  const runBundleExport = useCallback(async (formatLabel: string, run: () => Promise<string | null>, saved: string) => {
    const h = live.current;
    h.beginBusy("export");
    try {
      const path = await run();
      setScopeOpen(false);
      if (path) {
        showExportSavedToast(saved, path);
        syncOnboardingExport();
      }
    } catch (error) {
      if (live.current.current) reportFailure(formatLabel, error);
    } finally {
      live.current.endBusy();
    }
  }, [reportFailure]);

  const confirmExportBundleScope = useCallback(async () => {
    const h = live.current;
    h.setError("");
    const t = target();
    if (exportBundleScope === "project") {
      if (!t || !t.fileId) {
        h.setError("请先打开项目里的一个文件后再导出当前项目");
        return;
      }
      const fileId = t.fileId;
      const segments = snapshot();
      await runBundleExport("当前项目", () => exportProjectBundleCmd(t.project.id, fileId, safeExportBasename(t.label, "zip"), segments), "当前项目");
      return;
    }
    h.flushSegmentTextDrafts();
    const segments = h.currentFileId ? withPositionIdx(h.getCurrentSegmentsSnapshot()) : [];
    await runBundleExport(
      "整库包",
      () => exportLibraryBundle(LIBRARY_BUNDLE_FILENAME, { projectId: h.current?.id ?? null, fileId: h.currentFileId, segments }),
      "整库包",
    );
  }, [exportBundleScope, runBundleExport]);

  const exportDiagnosticBundle = useCallback(async () => {
    live.current.setError("");
    const notice = diagnosticExportNotice(await runDiagnosticExport());
    if (notice.variant === "error") {
      live.current.setError(shellCommandErrorMessage(notice.error));
    } else if (notice.variant === "success") toast.success(notice.message);
    else toast.info(notice.message);
  }, []);

  return {
    exportTxt: useCallback(() => exportPlain("TXT"), [exportPlain]),
    exportSrt: useCallback(() => exportPlain("SRT"), [exportPlain]),
    exportDeliveryDocx,
    exportDiagnosticBundle,
    exportProjectBundle,
    exportBundleScopeOpen,
    exportBundleScope,
    setExportBundleScope,
    closeExportBundleScope,
    confirmExportBundleScope,
    canExportCurrentProjectBundle,
    ...bundleImport,
  };
}

export type ExportController = ReturnType<typeof useExportController>;
