// How each online provider takes the glossary as recognition bias, with the hint texts.
import { getSttOnlineProviderLabel } from "./sttOnlineProviderContract/catalogue";

export type SttVocabularyBiasChannel =
  | "openAiPrompt"
  | "assemblyAiKeyterms"
  | "deepgramKeywords"
  | "dashScopeVocabulary"
  | "xunfeiSpeedAsrHotword"
  | "genericMultipartHotwords"
  | "unsupported";

type BiasRow = { channel: SttVocabularyBiasChannel; hint: string; preflight: string };

const BIAS: Readonly<Record<string, BiasRow>> = {
  openai: { channel: "openAiPrompt", hint: "OpenAI 转写提示词（最多约 224 字；按词条最近更新优先，超限截断）", preflight: "在线 OpenAI：术语写入转写提示词。" },
  assemblyai: { channel: "assemblyAiKeyterms", hint: "AssemblyAI 识别偏置词表（最多约 100 条；非转写后替换）", preflight: "在线 AssemblyAI：术语作为识别偏置提交。" },
  deepgram: { channel: "deepgramKeywords", hint: "Deepgram 关键词参数（最多约 50 个）", preflight: "在线 Deepgram：术语作为关键词提交。" },
  "dashscope-asr": {
    channel: "dashScopeVocabulary",
    hint: "百炼语音偏置热词表（热词表 ID；单条非 ASCII ≤15 字或 ASCII ≤7 词；目标模型 fun-asr）",
    preflight: "在线百炼：术语同步为厂商热词表。",
  },
  "iflytek-speed-asr": {
    channel: "xunfeiSpeedAsrHotword",
    hint: "讯飞极速大模型热词（英文逗号分隔；单条 ≤16 字；≤200 条）",
    preflight: "在线讯飞极速大模型：术语将作为转写热词提交。",
  },
  "custom-proxy": { channel: "genericMultipartHotwords", hint: "代理上传热词字段（须兼容 Kerno 契约）", preflight: "在线代理：术语随转写请求提交。" },
};

export function sttVocabularyBiasChannelForProviderId(id: string): SttVocabularyBiasChannel {
  return BIAS[id]?.channel ?? "unsupported";
}

export function providerSupportsGlossaryBias(id: string): boolean {
  return sttVocabularyBiasChannelForProviderId(id) !== "unsupported";
}

export function glossaryBiasFieldHint(id: string): string | undefined {
  return BIAS[id]?.hint;
}

export function glossaryBiasSummaryForProviderId(id: string): string | undefined {
  const hint = glossaryBiasFieldHint(id);
  return hint === undefined ? undefined : `术语表 → ${hint}`;
}

export function glossaryBiasPreflightLineForProviderId(id: string): string {
  return BIAS[id]?.preflight ?? `「${getSttOnlineProviderLabel(id) ?? id}」不支持术语表；专名可能听错，可手改或换支持引擎。`;
}
