// The launch update check, the background check every 3 days, and the confirmation dialog's state.
import { useCallback, useEffect, useRef, useState } from "react";
import { APP_UPDATE_BACKGROUND_CHECK_INTERVAL_MS } from "../config/appUpdate";
import { fetchAppBuildInfo } from "../ipc/appInfoApi";
import { isShellRuntime } from "../ipc/runtime";
import type { PendingAppUpdate } from "../ipc/shellPluginApi";
import {
  checkForAppUpdate,
  downloadAndInstallAppUpdate,
  mapAppUpdateError,
  shouldRunBackgroundAppUpdateCheck,
} from "../services/app/appUpdate";
import { recordAutoUpdateCheckFailure } from "../services/app/appUpdateAutoCheck";
import { toast } from "../services/ui/toast";

export type AppUpdateLaunchState = {
  dialogOpen: boolean;
  dialogBusy: boolean;
  dialogVersion: string;
  dialogNotes: string | undefined;
  onDialogCancel: () => void;
  onDialogConfirm: () => void;
};

// Once per page life, shared by every mount (the strict mode mounts twice).
let launchCheck: Promise<void> | null = null;

export function resetAppUpdateLaunchCheckForTests(): void {
  launchCheck = null;
}

export function useAppUpdateCheckOnLaunch(): AppUpdateLaunchState {
  const [dialog, setDialog] = useState<{ version: string; notes?: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const pending = useRef<PendingAppUpdate | null>(null);
  const live = useRef({ dialogOpen: false, busy: false });
  live.current = { dialogOpen: dialog !== null, busy };

  const runCheck = useCallback(async () => {
    const info = await fetchAppBuildInfo();
    const result = await checkForAppUpdate(info.version);
    if (result.kind === "available") {
      if (!shouldRunBackgroundAppUpdateCheck(live.current.dialogOpen, live.current.busy)) return;
      pending.current = result.update;
      live.current.dialogOpen = true;
      setDialog({ version: result.version, notes: result.notes });
    } else if (result.kind === "error") {
      // Only a check the user started reports a failure; an automatic one stays quiet.
      recordAutoUpdateCheckFailure(result.message);
    }
  }, []);

  useEffect(() => {
    if (!isShellRuntime()) return;
    launchCheck ??= runCheck().catch((error: unknown) => console.warn("[appUpdate] launch check failed", error));
    let timer: ReturnType<typeof setInterval> | undefined;
    let mounted = true;
    const background = () => {
      if (!shouldRunBackgroundAppUpdateCheck(live.current.dialogOpen, live.current.busy)) return;
      runCheck().catch((error: unknown) => console.warn("[appUpdate] background check failed", error));
    };
    void launchCheck.then(() => {
      if (mounted) timer = setInterval(background, APP_UPDATE_BACKGROUND_CHECK_INTERVAL_MS);
    });
    return () => {
      mounted = false;
      if (timer !== undefined) clearInterval(timer);
    };
  }, [runCheck]);

  const onDialogCancel = useCallback(() => {
    if (live.current.busy) return;
    pending.current = null;
    setDialog(null);
  }, []);

  const onDialogConfirm = useCallback(() => {
    const update = pending.current;
    if (!update || live.current.busy) return;
    live.current.busy = true;
    setBusy(true);
    downloadAndInstallAppUpdate(update).catch((error: unknown) => {
      toast.error(mapAppUpdateError(error));
      setBusy(false);
    });
  }, []);

  return {
    dialogOpen: dialog !== null,
    dialogBusy: busy,
    dialogVersion: dialog?.version ?? "",
    dialogNotes: dialog?.notes,
    onDialogCancel,
    onDialogConfirm,
  };
}
