// The online speech-to-text providers the settings offer, in the order of their chips.

export type SttOnlineAuthStyle = "bearer" | "header";

export type SttOnlineProviderDefinition = {
  id: string;
  label: string;
  summary: string;
  authStyle: SttOnlineAuthStyle;
  headerName?: string;
  defaultTimeoutMs: number;
  experimental: boolean;
  requiresPersistedAppKey: boolean;
  persistedAppKeyFieldLabel?: string;
  requiresApiSecret: boolean;
  credentialFieldLabel?: string;
  credentialHint?: string;
  credentialPlaceholder?: string;
  freeTierNote?: string;
  billingNote?: string;
  docsUrl?: string;
};

// The prefix OpenAI-style secret keys begin with.
export const SECRET_KEY_PREFIX = "sk-";

export const STT_ONLINE_PROVIDER_DEFINITIONS: readonly SttOnlineProviderDefinition[] = [
  {
    id: "dashscope-asr",
    label: "阿里云百炼语音识别（Fun-ASR）",
    summary: "百炼 Fun-ASR 录音文件异步转写（临时 OSS + Job）；术语库可同步热词表（target_model=fun-asr）。",
    authStyle: "bearer",
    defaultTimeoutMs: 600_000,
    experimental: false,
    requiresPersistedAppKey: false,
    requiresApiSecret: false,
    credentialHint: `百炼 ${SECRET_KEY_PREFIX} 密钥，可与 LLM 百炼共用。`,
    credentialPlaceholder: `${SECRET_KEY_PREFIX}…`,
    freeTierNote: "开通后 90 天内 10 小时免费额（以控制台为准）",
    billingNote: "按模型判定的语音时长（秒）计费，静音通常不计、识别结果不计费；中国内地 fun-asr 约 0.00022 元/秒。",
    docsUrl: "https://help.aliyun.com/zh/model-studio/fun-asr-recorded-speech-recognition-restful-api",
  },
  {
    id: "iflytek-speed-asr",
    label: "讯飞极速录音转写大模型",
    summary:
      "讯飞开放平台「录音文件转写极速版」（speedTranscription）长音频异步转写；区别于标准 LFASR 慢版与实时听写。适合 5 分钟以上口述史，支持口音/方言选择与术语热词。",
    authStyle: "header",
    headerName: "authorization",
    defaultTimeoutMs: 600_000,
    experimental: false,
    requiresPersistedAppKey: true,
    persistedAppKeyFieldLabel: "AppID",
    requiresApiSecret: true,
    credentialFieldLabel: "APIKey",
    credentialHint: "保存后写入本机密钥存储。",
    credentialPlaceholder: "控制台 APIKey",
    freeTierNote: "个人开发者常见 10 小时/3 个月免费额（以控制台为准）",
    billingNote: "按音频时长计费；套餐与免费额以讯飞控制台为准。",
    docsUrl: "https://www.xfyun.cn/doc/spark/asr_llm/Ifasr_llm.html",
  },
  {
    id: "openai",
    label: "OpenAI",
    summary: "在线转写默认 whisper-1（词级/句级时间戳）；使用令牌认证。",
    authStyle: "bearer",
    defaultTimeoutMs: 600_000,
    experimental: false,
    requiresPersistedAppKey: false,
    requiresApiSecret: false,
    credentialHint: `OpenAI API 密钥（${SECRET_KEY_PREFIX}…）。`,
    credentialPlaceholder: `${SECRET_KEY_PREFIX}…`,
    freeTierNote: "（新账户或活动期或有试用额，以平台账单为准）",
    docsUrl: "https://platform.openai.com/docs/guides/speech-to-text",
  },
  {
    id: "assemblyai",
    label: "AssemblyAI",
    summary: "异步转写任务 + 轮询/回调；支持流式识别。",
    authStyle: "header",
    headerName: "authorization",
    defaultTimeoutMs: 600_000,
    experimental: false,
    requiresPersistedAppKey: false,
    requiresApiSecret: false,
    credentialHint: "AssemblyAI API 密钥。",
    credentialPlaceholder: "aa-…",
    freeTierNote: "（开发者常见有免费试用额，以控制台为准）",
    docsUrl: "https://www.assemblyai.com/docs",
  },
  {
    id: "deepgram",
    label: "Deepgram",
    summary: "Nova 等模型；支持流式与预录文件转写，令牌认证。",
    authStyle: "bearer",
    defaultTimeoutMs: 120_000,
    experimental: false,
    requiresPersistedAppKey: false,
    requiresApiSecret: false,
    credentialHint: "Deepgram API 密钥或访问令牌。",
    credentialPlaceholder: "令牌或 API 密钥",
    freeTierNote: "（新账户常见有免费试用额，以控制台为准）",
    docsUrl: "https://developers.deepgram.com/docs",
  },
  {
    id: "custom-proxy",
    label: "自定义代理（Kerno 契约）",
    summary: "自建 HTTPS 网关，归一为 Kerno JSON 契约。",
    authStyle: "bearer",
    defaultTimeoutMs: 600_000,
    experimental: true,
    requiresPersistedAppKey: false,
    requiresApiSecret: false,
    credentialHint: "自建网关 POST 地址 + 访问令牌。",
    credentialPlaceholder: "代理令牌或 API 密钥",
  },
];

// Ids of providers that earlier settings may still hold; they read as "dashscope-asr".
export const REMOVED_STT_ONLINE_PROVIDER_IDS: ReadonlySet<string> = new Set([
  "aliyun-nls",
  "tencent-asr",
  "baidu-speech",
  "iflytek-speech",
  "huawei-sis",
  "volcengine-speech",
  "aispeech",
  "google-cloud-stt",
  "azure-speech",
]);

export const FALLBACK_STT_ONLINE_PROVIDER_ID = "openai";

export function getSttOnlineProviderDefinition(id: string): SttOnlineProviderDefinition | undefined {
  return STT_ONLINE_PROVIDER_DEFINITIONS.find((p) => p.id === id);
}

export function sttOnlineProviderPickerOptions(): readonly SttOnlineProviderDefinition[] {
  return STT_ONLINE_PROVIDER_DEFINITIONS;
}

export function getSttOnlineProviderLabel(id: string): string | undefined {
  return getSttOnlineProviderDefinition(id)?.label;
}

export const providerNeedsApiSecret = (id: string) => getSttOnlineProviderDefinition(id)?.requiresApiSecret === true;
export const providerNeedsAppKey = (id: string) => getSttOnlineProviderDefinition(id)?.requiresPersistedAppKey === true;

// A label up to its first "（" or "(", trimmed; the whole label when that leaves nothing.
export function shortProviderLabel(label: string): string {
  const cut = label.split(/[（(]/, 1)[0].trim();
  return cut === "" ? label : cut;
}

export function onlineTranscribeProviderShortLabel(id: string): string {
  if (id === "dashscope-asr") return "百炼";
  if (id === "iflytek-speed-asr") return "讯飞极速大模型";
  const def = getSttOnlineProviderDefinition(id);
  return def ? shortProviderLabel(def.label) : "云端";
}
