// The settings window's pages, in navigation order, and the paths that hints print.
import { PRODUCT_ICON } from "../../config/productIcons";

export type EnvNavId = "local-asr" | "online-stt" | "llm" | "preferences" | "shortcuts" | "profile" | "quality" | "about";

export type EnvNavItem = { id: EnvNavId; label: string; caption: string; icon: (typeof PRODUCT_ICON)[keyof typeof PRODUCT_ICON] };

export const ENV_NAV_ITEMS: readonly EnvNavItem[] = [
  { id: "local-asr", label: "本机 ASR", caption: "侧车、模型与诊断", icon: PRODUCT_ICON.navLocalAsr },
  { id: "online-stt", label: "在线 STT", caption: "厂商与 API 密钥", icon: PRODUCT_ICON.navOnlineStt },
  { id: "llm", label: "LLM 配置", caption: "云端或本机 Ollama", icon: PRODUCT_ICON.navLlm },
  { id: "preferences", label: "偏好设置", caption: "外观与转写编辑体验", icon: PRODUCT_ICON.navPreferences },
  { id: "shortcuts", label: "快捷键", caption: "编辑器键盘操作", icon: PRODUCT_ICON.navShortcuts },
  { id: "profile", label: "配置迁移", caption: "导入 / 导出偏好", icon: PRODUCT_ICON.navProfileMigrate },
  { id: "quality", label: "质量评测", caption: "字错率 / 发版门禁", icon: PRODUCT_ICON.navQuality },
  { id: "about", label: "关于", caption: "版本与第三方许可", icon: PRODUCT_ICON.navAbout },
];

export const ENV_NAV = {
  panel: "环境",
  localAsr: "环境 → 本机 ASR",
  onlineStt: "环境 → 在线 STT",
  llm: "环境 → LLM 配置",
  preferences: "环境 → 偏好设置",
  shortcuts: "环境 → 快捷键",
  profile: "环境 → 配置迁移",
  quality: "环境 → 质量评测",
  about: "环境 → 关于",
} as const;

export const ENV_COMPACT_BELOW_PX = 720;

export type EnvFocusCounters = { focusLocalAsrSeq: number; focusOnlineSttSeq: number; focusLlmSeq: number };

export function resolveEnvironmentFocusSection(c: EnvFocusCounters): "local-asr" | "online-stt" | "llm" | null {
  if (c.focusLocalAsrSeq > 0) return "local-asr";
  if (c.focusOnlineSttSeq > 0) return "online-stt";
  if (c.focusLlmSeq > 0) return "llm";
  return null;
}

export function isEnvCompactWidth(contentWidth: number): boolean {
  return contentWidth < ENV_COMPACT_BELOW_PX;
}
