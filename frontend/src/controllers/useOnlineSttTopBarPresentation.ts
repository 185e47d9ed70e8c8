// The online engine's status from the stored settings, kept fresh by the online window events:
// the whole presentation for the top-bar chip, the tone for the settings sidebar dot.
import { useEffect, useMemo, useState } from "react";
import {
  readOnlineSttEnvNavPresentation,
  STT_CONNECTION_VERIFIED_EVENT,
  STT_ONLINE_RUNTIME_CHANGED_EVENT,
  type OnlineSttEnvPresentation,
} from "../services/stt/sttOnlineProviderContract";
import { useSttKeychainReady } from "./useSttKeychainReady";

// Counts the online window events, so that a component re-reads the stored settings.
export function useOnlineSttEventCount(): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    const bump = () => setCount((n) => n + 1);
    window.addEventListener(STT_ONLINE_RUNTIME_CHANGED_EVENT, bump);
    window.addEventListener(STT_CONNECTION_VERIFIED_EVENT, bump);
    return () => {
      window.removeEventListener(STT_ONLINE_RUNTIME_CHANGED_EVENT, bump);
      window.removeEventListener(STT_CONNECTION_VERIFIED_EVENT, bump);
    };
  }, []);
  return count;
}

export function useOnlineSttTopBarPresentation(refreshCounter: number): OnlineSttEnvPresentation {
  const events = useOnlineSttEventCount();
  const { keychainReady, checking } = useSttKeychainReady(refreshCounter + events);
  return useMemo(() => readOnlineSttEnvNavPresentation(checking ? undefined : keychainReady), [refreshCounter, events, keychainReady, checking]);
}
