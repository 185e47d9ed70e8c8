// The runtime installer's side of the setup wizard: the diagnosis with its polling, the panel's
// five actions and the ensure-installed step of the one-click preparation, all reporting into the
// wizard's message, outcome and "sidecar" step.
import { useCallback, useMemo, useRef } from "react";
import type { AsrSetupOutcome, AsrSetupStepStatus } from "../services/asr/asrSetupSteps";
import {
  cancelLocalRuntime,
  clearLocalRuntime,
  downloadLocalRuntime,
  ensureLocalRuntimeInstalled,
  restorePreviousLocalRuntime,
  revalidateLocalRuntime,
  type LocalRuntimeActionContext,
} from "../services/localRuntime/localRuntimeActions";
import { useLocalRuntimeDiagnoseState } from "./useLocalRuntimeDiagnoseState";

export type LocalRuntimeSetupSupportDeps = {
  shell: boolean;
  onEnvironmentRefresh?: () => Promise<unknown> | void;
  patchSidecarStep: (status: AsrSetupStepStatus, detail: string) => void;
  setMessage: (message: string) => void;
  setOutcome: (outcome: AsrSetupOutcome) => void;
};

type DiagnoseState = ReturnType<typeof useLocalRuntimeDiagnoseState>;

// The action context, rebuilt on each call from the latest inputs.
function useActionContext(state: DiagnoseState, deps: LocalRuntimeSetupSupportDeps): () => LocalRuntimeActionContext {
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const { refreshLocalRuntimeDiagnose, waitForLocalRuntimeInstall } = state;
  return useCallback(
    () => ({
      refresh: refreshLocalRuntimeDiagnose,
      wait: waitForLocalRuntimeInstall,
      setMessage: (message) => depsRef.current.setMessage(message),
      setOutcome: (outcome) => depsRef.current.setOutcome(outcome),
      patchSidecarStep: (status, detail) => depsRef.current.patchSidecarStep(status, detail),
      onEnvironmentRefresh: () => depsRef.current.onEnvironmentRefresh?.(),
    }),
    [refreshLocalRuntimeDiagnose, waitForLocalRuntimeInstall],
  );
}

export function useLocalRuntimeInstallActions(context: () => LocalRuntimeActionContext) {
  return useMemo(
    () => ({
      downloadLocalRuntime: () => downloadLocalRuntime(context()),
      cancelLocalRuntime: () => cancelLocalRuntime(context()),
      revalidateLocalRuntime: () => revalidateLocalRuntime(context()),
      clearLocalRuntime: () => clearLocalRuntime(context()),
      restorePreviousLocalRuntime: () => restorePreviousLocalRuntime(context()),
    }),
    [context],
  );
}

export function useLocalRuntimeEnsureInstalled(context: () => LocalRuntimeActionContext) {
  return useCallback((reason: "missing" | "repair") => ensureLocalRuntimeInstalled(context(), reason), [context]);
}

export function useLocalRuntimeSetupSupport(deps: LocalRuntimeSetupSupportDeps) {
  const state = useLocalRuntimeDiagnoseState(deps.shell);
  const context = useActionContext(state, deps);
  const actions = useLocalRuntimeInstallActions(context);
  const ensureLocalRuntimeInstalled = useLocalRuntimeEnsureInstalled(context);
  return {
    localRuntimeDiagnose: state.localRuntimeDiagnose,
    refreshLocalRuntimeDiagnose: state.refreshLocalRuntimeDiagnose,
    ...actions,
    ensureLocalRuntimeInstalled,
  };
}

export type LocalRuntimeSetupSupport = ReturnType<typeof useLocalRuntimeSetupSupport>;
