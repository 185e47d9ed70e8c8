// What the rest of the front end uses of the online speech-to-text settings: the provider
// catalogue, the stored settings and key ids, readiness, the bridge payload sent with an online
// transcription, block sentences, the connection probe and the status presentation.
export * from "./catalogue";
export * from "./sttApiKeyIds";
export * from "./storageKeys";
export * from "./memorySecrets";
export * from "./runtimeRecord";
export * from "./runtimeConfig";
export * from "./providerProfiles";
export * from "./connectionVerified";
export { readSttOnlineApiKeyIdFromStorage, hasSttOnlineApiKeyReference, ensureSttOnlineApiKeyForSession } from "./apiKeyStorage";
export {
  readSttOnlineApiSecretIdFromStorage,
  persistSttOnlineApiSecretId,
  hasSttOnlineApiSecretReference,
  ensureSttOnlineApiSecretForSession,
  readSelectedSttOnlineProviderId,
} from "./apiSecretStorage";
export * from "./endpoint";
export * from "./presetEndpoints";
export * from "./nativeAdapters";
export * from "./bridge";
export * from "./health";
export { glossaryBiasPreflightLineForProviderId, glossaryBiasSummaryForProviderId, providerSupportsGlossaryBias } from "../sttVocabularyBias";
export { formatSttProbeFailureMessage } from "../sttProbeUserMessage";
export type { OnlineSttEnvPresentation, BuildOnlineSttEnvPresentationInput, OnlineSttEnvTone } from "../onlineSttEnvStatus";
export { buildOnlineSttEnvPresentation, readOnlineSttEnvNavPresentation, readOnlineSttEnvNavTone } from "../readOnlineSttEnvNavPresentation";
export { buildOnlineSttEnvPresentationInputFromStorage } from "../onlineSttEnvPresentationInput";

export type SttOnlineProviderDefinitionLite = { id: string; label: string };
