// The fixed transcription and probe endpoints of the built-in providers.

declare global {
  interface Window {
    // Browser tests point every built-in provider at a fake on 127.0.0.1 (with __KERNO_TEST_HOOKS__).
    __KERNO_TEST_STT_ORIGIN__?: string;
  }
}

type PresetRow = { origin: string; transcribePath: string; probeOrigin?: string; probePath?: string };

const PRESETS: Readonly<Record<string, PresetRow>> = {
  openai: { origin: "https://api.openai.com", transcribePath: "/v1/audio/transcriptions", probePath: "/v1/models" },
  assemblyai: { origin: "https://api.assemblyai.com", transcribePath: "", probePath: "/v2/transcript" },
  "dashscope-asr": {
    origin: "https://dashscope.aliyuncs.com",
    transcribePath: "/api/v1/services/audio/asr/transcription",
    probePath: "/compatible-mode/v1/models",
  },
  "iflytek-speed-asr": { origin: "https://ost-api.xfyun.cn", transcribePath: "/v2/ost/pro_create" },
  deepgram: { origin: "https://api.deepgram.com", transcribePath: "/v1/listen?model=nova-2&smart_format=true", probePath: "/v1/projects" },
};

function presetOrigin(row: PresetRow): string {
  const testOrigin = window.__KERNO_TEST_HOOKS__ === true ? window.__KERNO_TEST_STT_ORIGIN__ : undefined;
  return typeof testOrigin === "string" && testOrigin !== "" ? testOrigin : row.origin;
}

export function sttOnlineProviderEndpointUserConfigurable(id: string): boolean {
  return id === "custom-proxy";
}

export function resolveSttOnlinePresetTranscribeUrl(id: string): string | undefined {
  const row = PRESETS[id];
  return row ? presetOrigin(row) + row.transcribePath : undefined;
}

// The probe URL of a built-in provider that is probed by a plain GET.
export function resolveSttOnlinePresetProbeUrl(id: string): string | undefined {
  const row = PRESETS[id];
  return row?.probePath ? presetOrigin(row) + row.probePath : undefined;
}

export function resolveSttOnlinePresetEndpointDisplay(id: string): string | undefined {
  return sttOnlineProviderEndpointUserConfigurable(id) ? undefined : resolveSttOnlinePresetTranscribeUrl(id);
}

export function sttOnlineProviderUsesCredentialsOnlyProbe(id: string): boolean {
  return PRESETS[id] !== undefined && PRESETS[id].probePath === undefined;
}

// The URL whose host a provider's key is saved for (the backend sends the key nowhere else):
// a custom proxy's own gateway, else the provider's transcription URL.
export function resolveSttOnlineKeyEndpoint(id: string, endpoint: string | undefined): string | undefined {
  if (!sttOnlineProviderEndpointUserConfigurable(id)) return resolveSttOnlinePresetTranscribeUrl(id);
  const trimmed = (endpoint ?? "").trim();
  return trimmed === "" ? undefined : trimmed;
}
