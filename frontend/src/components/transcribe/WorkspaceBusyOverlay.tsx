// The blocking progress card shown while the workspace is busy with anything but a transcription.
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import { useExportPolishProgress } from "../../controllers/useExportPolishProgress";
import { busyOverlayCopy, shouldShowBusyOverlay } from "../../services/transcribe/busyOverlayCopy";
import { BlockingProgressCard } from "./BlockingProgressCard";
import { useBusyElapsedSec } from "./TranscribeWorkspaceBanners";

export type WorkspaceBusyOverlaySource = Pick<ProjectControllerApi, "busy" | "busyReason" | "duplicateImportConfirmOpen" | "duplicateImportChecking" | "stageB">;

export function WorkspaceBusyOverlay({ c }: { c: WorkspaceBusyOverlaySource }) {
  const elapsedSec = useBusyElapsedSec(c.busy);
  const polish = useExportPolishProgress(c.busy && c.busyReason === "export_polish");
  const shown = shouldShowBusyOverlay({
    busy: c.busy,
    reason: c.busyReason,
    duplicateImportOpen: c.duplicateImportConfirmOpen || c.duplicateImportChecking,
    stageBLoading: c.stageB.dialog.phase === "loading",
  });
  if (!shown) return null;
  const copy = busyOverlayCopy(c.busyReason, polish);
  return <BlockingProgressCard variant="blocking" title={copy.title} lead={copy.lead} detail={copy.detail} progressValue={copy.progressValue} elapsedSec={elapsedSec} />;
}
