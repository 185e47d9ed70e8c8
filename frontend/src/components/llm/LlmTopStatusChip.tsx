// The editor top bar's LLM chip: the readiness label and tone; a click opens the LLM settings.
import { useLlmEnvStatus, useLlmRuntimeEpoch } from "../../controllers/useLlmEnvStatus";
import { TopBarStatusIndicator } from "../widgets/TopBarStatusIndicator";

export function LlmTopStatusChip({ onOpenSettings, disabled }: { onOpenSettings: () => void; disabled: boolean }) {
  const { presentation } = useLlmEnvStatus(useLlmRuntimeEpoch());
  const title = presentation.mode === "local" ? "本机 Ollama LLM 状态 · 打开 LLM 配置" : "云端 LLM 状态 · 打开 LLM 配置";
  return <TopBarStatusIndicator label={presentation.chipLabel} tone={presentation.tone} title={title} onClick={onOpenSettings} disabled={disabled} />;
}
