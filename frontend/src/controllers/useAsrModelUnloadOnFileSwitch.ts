// Drops the model from the engine's memory 3 s after the user settles on another file, unless
// engine work is under way.
import { useEffect, useRef } from "react";
import { isShellRuntime } from "../ipc/runtime";
import { postAsrModelUnload } from "../services/asr/asrHealth";

export const MODEL_UNLOAD_DELAY_MS = 3_000;

export type AsrModelUnloadDeps = {
  fileId: string | null;
  busy: boolean;
  batchRunning: boolean;
  prepareBusy: boolean;
  prepareCancelling: boolean;
  refreshAsrHealth: (touchUi?: boolean) => Promise<void>;
};

const quiet = (d: AsrModelUnloadDeps) => !d.busy && !d.batchRunning && !d.prepareBusy && !d.prepareCancelling;

export function useAsrModelUnloadOnFileSwitch(deps: AsrModelUnloadDeps): void {
  const latest = useRef(deps);
  latest.current = deps;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastFileId = useRef(deps.fileId);

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  useEffect(() => {
    if (lastFileId.current === deps.fileId) return;
    lastFileId.current = deps.fileId;
    cancel();
    if (!isShellRuntime() || !quiet(latest.current)) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      if (!quiet(latest.current)) return;
      void postAsrModelUnload().then(() => latest.current.refreshAsrHealth(true));
    }, MODEL_UNLOAD_DELAY_MS);
  }, [deps.fileId]);

  // Any change of the conditions before the timer fires cancels it.
  useEffect(cancel, [deps.busy, deps.batchRunning, deps.prepareBusy, deps.prepareCancelling]);
  useEffect(() => cancel, []);
}
