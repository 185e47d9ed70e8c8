// The settings window: open or closed, the section it should show, and the LLM settings epoch.
import { useCallback, useState } from "react";

export type EnvSection = "local-asr" | "online-stt" | "llm";

type Focus = { focusLocalAsrSeq: number; focusOnlineSttSeq: number; focusLlmSeq: number };
const NO_FOCUS: Focus = { focusLocalAsrSeq: 0, focusOnlineSttSeq: 0, focusLlmSeq: 0 };
const FOCUS_KEY: Record<EnvSection, keyof Focus> = {
  "local-asr": "focusLocalAsrSeq",
  "online-stt": "focusOnlineSttSeq",
  llm: "focusLlmSeq",
};

export function useProjectPanelEnvironmentShell() {
  const [envOpen, setEnvOpen] = useState(false);
  const [focus, setFocus] = useState<Focus>(NO_FOCUS);
  const [llmUiEpoch, setLlmUiEpoch] = useState(0);

  const openEnvironment = useCallback(() => setEnvOpen(true), []);
  const openEnvironmentAt = useCallback((section: EnvSection) => {
    const key = FOCUS_KEY[section];
    setFocus((f) => ({ ...NO_FOCUS, [key]: f[key] + 1 }));
    setEnvOpen(true);
  }, []);
  const closeEnvironment = useCallback(() => {
    setEnvOpen(false);
    setFocus(NO_FOCUS);
  }, []);
  const notifyLlmRuntimeChanged = useCallback(() => setLlmUiEpoch((n) => n + 1), []);

  return { envOpen, ...focus, llmUiEpoch, openEnvironment, openEnvironmentAt, closeEnvironment, notifyLlmRuntimeChanged };
}

export type ProjectPanelEnvironmentShell = ReturnType<typeof useProjectPanelEnvironmentShell>;
