// The LLM connection, its prompt overrides and the online transcription settings as kept in
// local storage: the reading and writing rules that a settings profile carries over.

// The LLM part lives with the LLM settings; the profile reads and writes it through these.
export { getLlmProviderDefinition, LLM_PROVIDER_DEFINITIONS, type LlmProviderDefinition } from "../llm/llmProviderCatalog";
export { persistLlmRuntimeConfig, readLlmRuntimeConfigFromStorage, validateLlmConnectionDraft, type LlmRuntimeConfig } from "../llm/llmRuntimeStorage";
export {
  buildProfilePromptSection,
  persistLlmPromptOverrides,
  profilePromptSectionToOverrides,
  readLlmPromptOverridesFromStorage,
  validateLlmPromptOverrides,
  type LlmPromptOverrides,
  type ProfilePromptKey,
  type ProfilePromptSection,
} from "../llm/llmPromptStorage";

// The online transcription settings are the online settings store's own.
export {
  assertValidEndpoint,
  getSttOnlineProviderDefinition,
  persistExternalSttOnlineRuntimeConfig,
  readExternalSttOnlineRuntimeConfigFromStorage,
  resolveSttOnlineKeyEndpoint,
  type ExternalSttOnlineRuntimeConfig as SttOnlineRuntimeConfig,
} from "../stt/sttOnlineProviderContract";
