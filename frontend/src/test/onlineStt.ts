// A served page with no online settings and no online secrets in memory.
import { setSttOnlineApiKeyInMemory, setSttOnlineApiSecretInMemory } from "../services/stt/sttOnlineProviderContract";
import { SERVE_URL } from "./invokeRoutes";

export function resetOnlineSttState(): void {
  jsdom.reconfigure({ url: SERVE_URL });
  localStorage.clear();
  setSttOnlineApiKeyInMemory(undefined);
  setSttOnlineApiSecretInMemory(undefined);
}
