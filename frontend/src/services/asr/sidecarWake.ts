// Waking an engine that the supervisor stopped for idleness; any other state is left alone.
import { asrSupervisorSnapshot } from "../../ipc/asrSetupApi";
import { shellCommandErrorMessage } from "../../ipc/commandError";
import { tryStartBundledAsrSidecar } from "../../ipc/projectAsrMaintenanceApi";
import { fetchAsrHealthCaps } from "./asrHealth";
import { idleStoppedAfterSuccess } from "./asrEnvPresentation";
import { sleep } from "../../utils/sleep";

export type SoftWakeOutcome =
  | { kind: "skipped"; reason: "no_supervisor" | "not_idle" }
  | { kind: "failed"; message: string }
  | { kind: "woke"; healthOk: boolean };


export async function softWakeIdleSidecar(deadlineMs = 60_000, intervalMs = 800): Promise<SoftWakeOutcome> {
  let snapshot;
  try {
    snapshot = await asrSupervisorSnapshot();
  } catch {
    return { kind: "skipped", reason: "no_supervisor" };
  }
  if (!idleStoppedAfterSuccess(snapshot)) return { kind: "skipped", reason: "not_idle" };
  try {
    await tryStartBundledAsrSidecar();
  } catch (error) {
    return { kind: "failed", message: shellCommandErrorMessage(error).trim() || "try_start_bundled_asr_sidecar failed" };
  }
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    if (await fetchAsrHealthCaps()) return { kind: "woke", healthOk: true };
    await sleep(intervalMs);
  }
  return { kind: "woke", healthOk: false };
}
