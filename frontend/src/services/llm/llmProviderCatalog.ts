// The chat-completions presets the LLM settings offer: one local Ollama server and the cloud
// providers with their OpenAI-compatible endpoints, default models and introductions.

export type LlmProviderKind = "cloud" | "local_loopback";

export type LlmProviderDefinition = {
  id: string;
  kind: LlmProviderKind;
  label: string;
  intro: string;
  docsUrl: string;
  defaultBaseUrl: string;
  defaultModel: string;
  modelExamples: readonly string[];
};

export const LLM_PROVIDER_DEFINITIONS: readonly LlmProviderDefinition[] = [
  {
    id: "ollama",
    kind: "local_loopback",
    label: "Ollama（本机）",
    intro: "数据不出本机：连接本机 Ollama OpenAI 兼容接口。须先安装 Ollama 并 pull 模型（推荐 qwen2.5:7b）。适合导出润色等本机 LLM 任务。",
    docsUrl: "https://github.com/ollama/ollama/blob/main/docs/openai.md",
    defaultBaseUrl: "http://127.0.0.1:11434/v1",
    defaultModel: "qwen2.5:7b",
    modelExamples: ["qwen2.5:7b", "qwen2.5:14b", "qwen2.5:3b"],
  },
  {
    id: "deepseek",
    kind: "cloud",
    label: "DeepSeek",
    intro: "深度求索 OpenAI 兼容 API，适合中文标点与通用文本任务。",
    docsUrl: "https://api-docs.deepseek.com/",
    defaultBaseUrl: "https://api.deepseek.com/v1",
    defaultModel: "deepseek-chat",
    modelExamples: ["deepseek-chat", "deepseek-reasoner"],
  },
  {
    id: "kimi",
    kind: "cloud",
    label: "Kimi（Moonshot）",
    intro: "月之暗面 Moonshot 开放平台；Kimi 系列模型同一兼容端点。",
    docsUrl: "https://platform.moonshot.cn/docs",
    defaultBaseUrl: "https://api.moonshot.cn/v1",
    defaultModel: "moonshot-v1-8k",
    modelExamples: ["moonshot-v1-8k", "moonshot-v1-32k", "kimi-k2-0711-preview"],
  },
  {
    id: "qwen",
    kind: "cloud",
    label: "通义千问（阿里百炼）",
    intro: "阿里云百炼 OpenAI 兼容接口；适合中文通用任务，可直接切换 Qwen 系列模型。",
    docsUrl: "https://help.aliyun.com/zh/model-studio/",
    defaultBaseUrl: "https://dashscope.aliyuncs.com/compatible-mode/v1",
    defaultModel: "qwen-plus",
    modelExamples: ["qwen-plus", "qwen-turbo", "qwen-max"],
  },
  {
    id: "siliconflow",
    kind: "cloud",
    label: "SiliconFlow",
    intro: "硅基流动 OpenAI 兼容接口；国内开发者常用，适合按模型族灵活切换。",
    docsUrl: "https://docs.siliconflow.cn/",
    defaultBaseUrl: "https://api.siliconflow.cn/v1",
    defaultModel: "Qwen/Qwen3-8B",
    modelExamples: ["Qwen/Qwen3-8B", "deepseek-ai/DeepSeek-V3", "deepseek-ai/DeepSeek-R1"],
  },
  {
    id: "doubao",
    kind: "cloud",
    label: "火山方舟（Doubao）",
    intro: "火山引擎方舟 OpenAI 兼容入口；`model` 通常填写你在方舟控制台创建的 endpoint ID。",
    docsUrl: "https://www.volcengine.com/docs/82379",
    defaultBaseUrl: "https://ark.cn-beijing.volces.com/api/v3",
    defaultModel: "ep-your-endpoint-id",
    modelExamples: ["ep-your-endpoint-id", "ep-20260525-example", "ep-prod-doubao"],
  },
  {
    id: "openai",
    kind: "cloud",
    label: "OpenAI",
    intro: "国际通用参考实现；适合作为兼容基线或海外直连备选。",
    docsUrl: "https://platform.openai.com/docs",
    defaultBaseUrl: "https://api.openai.com/v1",
    defaultModel: "gpt-4o-mini",
    modelExamples: ["gpt-4o-mini", "gpt-4o", "gpt-4.1-mini"],
  },
  {
    id: "openrouter",
    kind: "cloud",
    label: "OpenRouter",
    intro: "统一聚合多家海外模型的 OpenAI 兼容入口；适合兼顾国外模型覆盖面。",
    docsUrl: "https://openrouter.ai/docs",
    defaultBaseUrl: "https://openrouter.ai/api/v1",
    defaultModel: "~openai/gpt-latest",
    modelExamples: ["~openai/gpt-latest", "openai/gpt-4o-mini", "anthropic/claude-3.5-sonnet"],
  },
];

export const DEFAULT_LLM_PROVIDER_ID = "deepseek";
export const OLLAMA_PROVIDER_ID = "ollama";

// The cloud presets in display order.
export const cloudLlmProviderIds: readonly string[] = LLM_PROVIDER_DEFINITIONS.filter((p) => p.kind === "cloud").map((p) => p.id);

export const getLlmProviderDefinition = (id: string): LlmProviderDefinition | undefined => LLM_PROVIDER_DEFINITIONS.find((p) => p.id === id);

export const cloudLlmProviders = (): LlmProviderDefinition[] => cloudLlmProviderIds.map((id) => getLlmProviderDefinition(id)!);

// An unknown id has no preset and counts as cloud.
export const isLocalLoopbackLlmProvider = (id: string): boolean => getLlmProviderDefinition(id)?.kind === "local_loopback";

// The preset's label cut before its first bracket: "Kimi（Moonshot）" → "Kimi".
export function llmProviderChipLabel(definition: LlmProviderDefinition): string {
  const cut = definition.label.search(/[（(]/);
  return cut > 0 ? definition.label.slice(0, cut) : definition.label;
}
