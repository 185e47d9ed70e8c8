// The latest runtime installer diagnosis: fetched on demand, polled every 500 ms while an
// installer job is busy, and waited on (up to 90 reads a second apart) by the wizard's actions.
import { useCallback, useEffect, useRef, useState } from "react";
import { localRuntimeDiagnose } from "../ipc/localRuntimeApi";
import { isLocalRuntimeInstallRunning, type LocalRuntimeDiagnose } from "../services/localRuntime/localRuntimeContract";
import { sleep } from "../services/localRuntime/localRuntimeSetupHelpers";

export const RUNTIME_POLL_MS = 500;
export const RUNTIME_WAIT_ATTEMPTS = 90;
export const RUNTIME_WAIT_GAP_MS = 1_000;

export function useLocalRuntimeDiagnoseState(shell: boolean) {
  const [record, setRecord] = useState<LocalRuntimeDiagnose | null>(null);
  const shellRef = useRef(shell);
  shellRef.current = shell;

  const refreshLocalRuntimeDiagnose = useCallback(async (): Promise<LocalRuntimeDiagnose | null> => {
    if (!shellRef.current) {
      setRecord(null);
      return null;
    }
    try {
      const next = await localRuntimeDiagnose();
      setRecord(next);
      return next;
    } catch {
      setRecord(null);
      return null;
    }
  }, []);

  const waitForLocalRuntimeInstall = useCallback(async (): Promise<LocalRuntimeDiagnose | null> => {
    for (let attempt = 0; attempt < RUNTIME_WAIT_ATTEMPTS; attempt += 1) {
      const next = await refreshLocalRuntimeDiagnose();
      if (!next || !isLocalRuntimeInstallRunning(next.install.phase)) return next;
      await sleep(RUNTIME_WAIT_GAP_MS);
    }
    return refreshLocalRuntimeDiagnose();
  }, [refreshLocalRuntimeDiagnose]);

  const phase = record?.install.phase;
  const busyPhase = isLocalRuntimeInstallRunning(phase) ? phase : null;
  useEffect(() => {
    if (busyPhase === null) return;
    const timer = setInterval(() => void refreshLocalRuntimeDiagnose(), RUNTIME_POLL_MS);
    return () => clearInterval(timer);
  }, [busyPhase, refreshLocalRuntimeDiagnose]);

  return { localRuntimeDiagnose: record, refreshLocalRuntimeDiagnose, waitForLocalRuntimeInstall };
}
