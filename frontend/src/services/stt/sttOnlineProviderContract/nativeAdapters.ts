// The backend adapter that transcribes for each built-in provider.

const NATIVE_ADAPTERS: Readonly<Record<string, string>> = {
  openai: "openaiAudio",
  assemblyai: "assemblyai",
  "dashscope-asr": "dashscopeAsr",
  "iflytek-speed-asr": "xunfeiSpeedAsr",
  deepgram: "deepgramListen",
};

export function resolveShellNativeSttAdapterId(id: string): string | undefined {
  return NATIVE_ADAPTERS[id];
}

export function sttOnlineProviderUsesPresetEndpoint(id: string): boolean {
  return resolveShellNativeSttAdapterId(id) !== undefined;
}
