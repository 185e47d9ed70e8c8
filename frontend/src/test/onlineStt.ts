// A served page with no online settings, no online secrets in memory and no key check answered.
import { setSttOnlineApiKeyInMemory, setSttOnlineApiSecretInMemory } from "../services/stt/sttOnlineProviderContract";
import { forgetSttKeychainReady } from "../services/stt/sttKeychainReady";
import { SERVE_URL } from "./invokeRoutes";

export function resetOnlineSttState(): void {
  jsdom.reconfigure({ url: SERVE_URL });
  localStorage.clear();
  setSttOnlineApiKeyInMemory(undefined);
  setSttOnlineApiSecretInMemory(undefined);
  forgetSttKeychainReady();
}
