// State and actions of the settings window's quality page: the last and baseline reports, runs,
// report import, baseline promotion and the correction-memory export.
import { useCallback, useEffect, useMemo, useState } from "react";
import { flushSync } from "react-dom";
import { shellCommandErrorMessage } from "../ipc/commandError";
import {
  qualityExportCorrectionMemoryJsonl,
  qualityGetBaselineReport,
  qualityGetLastReport,
  qualityImportReportFile,
  qualityLastReportPath,
  qualityRunEval,
  qualitySetBaselineFromLast,
  type QualityEvalReport,
} from "../ipc/qualityApi";
import { compareQualityReports, QUALITY_GATE_ITEM_ID, summarizeQualityReport } from "../services/quality/qualityEvalReport";

const GATE_RUN_STATUS = "发版门禁：正在转写制控样例并计算术语命中（约 3～15 分钟，窗口可继续浏览但请勿重复点击）…";
const FULL_RUN_STATUS = "正在运行全量评测批跑（条目多时可较久；本机 ASR 须已就绪）…";

export function useQualityEvalController() {
  const [report, setReport] = useState<QualityEvalReport | null>(null);
  const [baseline, setBaseline] = useState<QualityEvalReport | null>(null);
  const [reportPath, setReportPath] = useState("");
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [error, setError] = useState("");

  // Rejects when any read fails, and then changes nothing.
  const reload = useCallback(async () => {
    const [last, base, path] = await Promise.all([qualityGetLastReport(), qualityGetBaselineReport(), qualityLastReportPath()]);
    setReport(last);
    setBaseline(base);
    setReportPath(path);
  }, []);

  const refresh = useCallback(async () => {
    try {
      await reload();
    } catch {
      // A refresh on its own shows nothing.
    }
  }, [reload]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // Runs one action with the controls disabled; a failure shows its message.
  const perform = useCallback(async (work: () => Promise<void>, onFailure?: () => void) => {
    setBusy(true);
    setError("");
    try {
      await work();
    } catch (failure) {
      setError(shellCommandErrorMessage(failure));
      onFailure?.();
    } finally {
      setBusy(false);
    }
  }, []);

  const runEval = useCallback(
    async (filterId?: string) => {
      const filter = (filterId ?? "").trim();
      flushSync(() => {
        setBusy(true);
        setError("");
        setStatus(filter === QUALITY_GATE_ITEM_ID ? GATE_RUN_STATUS : FULL_RUN_STATUS);
      });
      await perform(
        async () => {
          const result = await qualityRunEval({ filterId: filter || null, hotwordsMode: "manifest" });
          setReport(result.report);
          await reload();
          setStatus(result.hadErrors ? "评测完成，部分条目失败（见下表）。" : "评测完成，全部条目成功。");
        },
        () => setStatus(""),
      );
    },
    [perform, reload],
  );

  const runGateEval = useCallback(() => runEval(QUALITY_GATE_ITEM_ID), [runEval]);

  const importReport = useCallback(
    () =>
      perform(async () => {
        const imported = await qualityImportReportFile();
        if (imported === null) {
          setStatus("");
          return;
        }
        setReport(imported);
        await reload();
        setStatus("已导入评测报告。");
      }),
    [perform, reload],
  );

  const setBaselineFromLast = useCallback(
    () =>
      perform(async () => {
        await qualitySetBaselineFromLast();
        await reload();
        setStatus("已将当前报告设为回归基线。");
      }),
    [perform, reload],
  );

  const exportMemoryJsonl = useCallback(
    (redactText: boolean) =>
      perform(async () => {
        const path = await qualityExportCorrectionMemoryJsonl(redactText);
        if (path === null) return;
        setStatus(redactText ? `已导出脱敏纠错记忆 JSONL：${path}` : `已导出纠错记忆 JSONL：${path}`);
      }),
    [perform],
  );

  const summary = useMemo(() => (report ? summarizeQualityReport(report) : null), [report]);
  const delta = useMemo(() => (report ? compareQualityReports(report, baseline) : null), [report, baseline]);

  return {
    report,
    baseline,
    reportPath,
    busy,
    status,
    error,
    summary,
    delta,
    refresh,
    runEval: (filterId?: string) => void runEval(filterId),
    runGateEval: () => void runGateEval(),
    importReport: () => void importReport(),
    setBaselineFromLast: () => void setBaselineFromLast(),
    exportMemoryJsonl: (redactText: boolean) => void exportMemoryJsonl(redactText),
  };
}

export type QualityEvalController = ReturnType<typeof useQualityEvalController>;
