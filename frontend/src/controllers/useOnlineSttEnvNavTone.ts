// The tone of the online page's dot in the settings sidebar.
import type { OnlineSttEnvTone } from "../services/stt/sttOnlineProviderContract";
import { useOnlineSttTopBarPresentation } from "./useOnlineSttTopBarPresentation";

export function useOnlineSttEnvNavTone(refreshCounter: number): OnlineSttEnvTone {
  return useOnlineSttTopBarPresentation(refreshCounter).tone;
}
