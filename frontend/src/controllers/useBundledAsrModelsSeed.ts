// The start-up gate that copies the shipped model pack before the workspace mounts. Where the
// application cannot manage the engine, a failure does not block the window: the workspace
// opens with a notice of the engine's state and what to do.
import { useCallback, useEffect, useRef, useState } from "react";
import { listen, type UnlistenFn } from "../ipc/core";
import { asrSetupDiagnose } from "../ipc/asrSetupApi";
import { asrAppManagesBundledSidecar, retryBundledAsrSidecar, seedBundledAsrModelsIfNeeded } from "../ipc/projectAsrMaintenanceApi";
import { isShellRuntime } from "../ipc/runtime";
import {
  BUNDLED_SEED_FAILED_FALLBACK,
  BUNDLED_SEED_PROGRESS_EVENT,
  NO_SHIPPED_ENGINE_NOTICE,
  UNMANAGED_ENGINE_NOTICE,
  bundledSeedActivity,
  bundledSeedProgressLabel,
  computeBundledSeedWeightedPercent,
  isBundledSeedGateBlocking,
  type BundledSeedEngineNotice,
  type BundledSeedGateState,
  type BundledSeedProgressPayload,
} from "../services/asr/bundledSeed";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { logDesktop } from "../services/log/desktopLog";

const failureText = (error: unknown) => shellCommandErrorMessage(error).trim() || BUNDLED_SEED_FAILED_FALLBACK;

// The notice when the engine cannot be managed here (not managed, or none shipped); null otherwise.
async function unmanageableEngineNotice(failure: string): Promise<BundledSeedEngineNotice | null> {
  const managed = await asrAppManagesBundledSidecar().catch(() => true);
  if (managed === false) return { ...UNMANAGED_ENGINE_NOTICE, detail: failure };
  const shipped = await asrSetupDiagnose().then(
    (report) => report.bundledAvailable,
    () => true,
  );
  return shipped ? null : { ...NO_SHIPPED_ENGINE_NOTICE, detail: failure };
}

export async function runBundledModelsSeed(onGate: (gate: BundledSeedGateState) => void): Promise<void> {
  if (!isShellRuntime()) {
    onGate({ kind: "ready" });
    return;
  }
  onGate({ kind: "checking" });
  bundledSeedActivity.setState(true, true);
  let last = 0;
  let unlisten: UnlistenFn | undefined;
  try {
    unlisten = await listen<BundledSeedProgressPayload>(BUNDLED_SEED_PROGRESS_EVENT, ({ payload }) => {
      last = computeBundledSeedWeightedPercent(payload.phase, payload.percent, last);
      onGate({ kind: "seeding", percent: last, message: bundledSeedProgressLabel(payload.phase, last) });
    });
    const result = await seedBundledAsrModelsIfNeeded();
    if (result?.status === "seeded") await retryBundledAsrSidecar();
    onGate({ kind: "ready" });
    void logDesktop("INFO", `bundled_seed_gate_open status=${result?.status ?? "unknown"} percent=${last}`);
  } catch (error) {
    const message = failureText(error);
    const notice = await unmanageableEngineNotice(message);
    onGate(notice ? { kind: "ready", notice } : { kind: "error", message });
    void logDesktop(notice ? "WARN" : "ERROR", notice ? "bundled_seed_gate_open engine_unmanageable" : "bundled_seed_gate_failed");
  } finally {
    bundledSeedActivity.setState(false, true);
    await unlisten?.().catch(() => undefined);
  }
}

export function useBundledAsrModelsSeed(): {
  gate: BundledSeedGateState;
  blocking: boolean;
  retrySeed: () => void;
  dismissNotice: () => void;
} {
  // Inside the shell the first render already waits, so the workspace never mounts before the check.
  const [gate, setGate] = useState<BundledSeedGateState>(() => (isShellRuntime() ? { kind: "checking" } : { kind: "ready" }));
  const started = useRef(false);
  const run = useCallback(() => {
    runBundledModelsSeed(setGate).catch((error: unknown) => setGate({ kind: "error", message: failureText(error) }));
  }, []);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    run();
  }, [run]);
  const dismissNotice = useCallback(() => setGate((g) => (g.kind === "ready" && g.notice ? { kind: "ready" } : g)), []);
  return { gate, blocking: isBundledSeedGateBlocking(gate), retrySeed: run, dismissNotice };
}
