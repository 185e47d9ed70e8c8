// The online status from storage, for the settings sidebar dot and the top-bar chip.
import { buildOnlineSttEnvPresentationInputFromStorage } from "./onlineSttEnvPresentationInput";
import { cachedSttKeychainReady } from "./sttKeychainReady";
import { buildOnlineSttEnvPresentationFromInput, type BuildOnlineSttEnvPresentationInput, type OnlineSttEnvPresentation, type OnlineSttEnvTone } from "./onlineSttEnvStatus";

export function readOnlineSttEnvNavPresentation(keychainReady: boolean | undefined): OnlineSttEnvPresentation {
  return buildOnlineSttEnvPresentationFromInput(buildOnlineSttEnvPresentationInputFromStorage({ keychainReady }));
}

export function readOnlineSttEnvNavTone(keychainReady: boolean | undefined): OnlineSttEnvTone {
  return readOnlineSttEnvNavPresentation(keychainReady).tone;
}

// The presentation of an input, or of the stored settings with the last key check when none is
// given.
export function buildOnlineSttEnvPresentation(input?: BuildOnlineSttEnvPresentationInput): OnlineSttEnvPresentation {
  return buildOnlineSttEnvPresentationFromInput(input ?? buildOnlineSttEnvPresentationInputFromStorage({ keychainReady: cachedSttKeychainReady() }));
}
