// Restoring a file's saved view when it opens. The zoom step: once per file and medium, the saved
// scale becomes the layout zoom and the stored zoom preference.
import { useEffect, useRef } from "react";
import { logFileViewState, peekFileViewRestorePendingForFile, type FileViewRestorePending } from "../services/fileViewState";
import { writeStoredWaveformPxPerSec } from "../utils/waveformPrefs";

export function shouldSkipMediaResetForFileViewRestore(pending: FileViewRestorePending | null, fileId: string | null): boolean {
  return pending !== null && fileId !== null && pending.fileId === fileId;
}

export function useFileViewRestoreZoom(fileId: string | null, mediaAddress: string | null, setZoom: (pxPerSec: number) => void): void {
  const apply = useRef(setZoom);
  apply.current = setZoom;
  useEffect(() => {
    if (!fileId || !mediaAddress) return;
    const pending = peekFileViewRestorePendingForFile(fileId);
    if (!pending || pending.zoomApplied) return;
    pending.zoomApplied = true;
    const zoom = pending.state.layoutPxPerSec;
    apply.current(zoom);
    writeStoredWaveformPxPerSec(zoom);
    logFileViewState(`[fvsr] zoom apply file=${fileId} px/s=${zoom.toFixed(2)}`);
  }, [fileId, mediaAddress]);
}
