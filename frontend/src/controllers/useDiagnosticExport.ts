// The "导出诊断包" action of a view: one export at a time, its outcome shown as a toast.
import { useCallback, useRef, useState } from "react";
import { diagnosticExportNotice, runDiagnosticExport } from "../services/diagnostic/diagnosticExport";
import { toast } from "../services/ui/toast";

export function useDiagnosticExport() {
  const [exporting, setExporting] = useState(false);
  const running = useRef(false);
  const exportDiagnostics = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setExporting(true);
    try {
      const notice = diagnosticExportNotice(await runDiagnosticExport());
      if (notice.variant === "error") toast.errorFromUnknown(notice.error);
      else if (notice.variant === "success") toast.success(notice.message);
      else toast.info(notice.message);
    } finally {
      running.current = false;
      setExporting(false);
    }
  }, []);
  return { exporting, exportDiagnostics };
}
