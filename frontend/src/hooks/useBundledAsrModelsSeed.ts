// The start-up gate that copies the shipped model pack before the workspace mounts.
import { useCallback, useEffect, useRef, useState } from "react";
import { listen, type UnlistenFn } from "../ipc/core";
import { retryBundledAsrSidecar, seedBundledAsrModelsIfNeeded } from "../ipc/projectAsrMaintenanceApi";
import { isShellRuntime } from "../ipc/runtime";
import {
  BUNDLED_SEED_FAILED_FALLBACK,
  BUNDLED_SEED_PROGRESS_EVENT,
  bundledSeedActivity,
  bundledSeedProgressLabel,
  computeBundledSeedWeightedPercent,
  isBundledSeedGateBlocking,
  type BundledSeedGateState,
  type BundledSeedProgressPayload,
} from "../services/asr/bundledSeed";
import { shellCommandErrorMessage } from "../ipc/commandError";

const seedFailure = (error: unknown): BundledSeedGateState => ({
  kind: "error",
  message: shellCommandErrorMessage(error).trim() || BUNDLED_SEED_FAILED_FALLBACK,
});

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
  } catch (error) {
    onGate(seedFailure(error));
  } finally {
    bundledSeedActivity.setState(false, true);
    await unlisten?.().catch(() => undefined);
  }
}

export function useBundledAsrModelsSeed(): { gate: BundledSeedGateState; blocking: boolean; retrySeed: () => void } {
  // Inside the shell the first render already waits, so the workspace never mounts before the check.
  const [gate, setGate] = useState<BundledSeedGateState>(() => (isShellRuntime() ? { kind: "checking" } : { kind: "ready" }));
  const started = useRef(false);
  const run = useCallback(() => {
    runBundledModelsSeed(setGate).catch((error: unknown) => setGate(seedFailure(error)));
  }, []);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    run();
  }, [run]);
  return { gate, blocking: isBundledSeedGateBlocking(gate), retrySeed: run };
}
