// Module-wide results of the engine health refresh and the long-work flags that keep a
// refresh from downgrading what is shown.
import { createModuleStore } from "../shared/createModuleStore";
import type { AsrHealthCapabilities } from "./asrHealth";
import type { AsrHealthState } from "./asrHealthState";

export type AsrHealthResult = {
  health: AsrHealthState;
  detail: string;
  caps: AsrHealthCapabilities | null;
  healthJson: unknown;
  rootJson: unknown;
};

export const lastAsrHealthResult = createModuleStore<AsrHealthResult | null>(() => null);
// The last result with health "ok" and capabilities.
export const lastGoodAsrHealthResult = createModuleStore<AsrHealthResult | null>(() => null);

// Set while a model preparation (or its cancellation) runs.
export const modelPrepareActivity = createModuleStore<boolean>(() => false);

export function recordAsrHealthResult(result: AsrHealthResult): void {
  lastAsrHealthResult.setState(result, true);
  if (result.health === "ok" && result.caps) lastGoodAsrHealthResult.setState(result, true);
}
