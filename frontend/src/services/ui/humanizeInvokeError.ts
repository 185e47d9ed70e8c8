// One Chinese sentence for any rejection or exception, as toasts and banners show it.
import { ShellCommandError } from "../../ipc/commandError";
import { graphemeCount } from "../text/grapheme";

const GENERIC_FAILURE = "操作失败，请重试。";
const ACL_GENERIC = "应用权限未配置，请更新后重试。";
const NETWORK_FAILURE = "网络请求失败，请检查网络与代理后重试。";
const NETWORK_BLOCKED_SUFFIX = "：网络不通或代理拦截，请检查连接。";
const DASHSCOPE_TOO_LARGE =
  "百炼 Fun-ASR 同步识别单段 Base64 音频上限为 20 MB（指编码后体积，不是原始文件大小）。请先用本机 ASR，或缩短/压缩音频后再试在线识别（推荐 MP3）。";
const MAX_NETWORK_LABEL = 80;

const ACL_HINTS: Record<string, string> = {
  stt_save_api_key: "无法保存在线 STT 密钥：应用权限未配置，请更新后重试。",
  stt_delete_api_key: "无法清除在线 STT 密钥：应用权限未配置，请更新后重试。",
  stt_has_stored_api_key: "无法检查在线 STT 密钥：应用权限未配置，请更新后重试。",
  llm_save_api_key: "无法保存 LLM 密钥：应用权限未配置，请更新后重试。",
  llm_delete_api_key: "无法清除 LLM 密钥：应用权限未配置，请更新后重试。",
  llm_has_stored_api_key: "无法检查 LLM 密钥：应用权限未配置，请更新后重试。",
  llm_migrate_legacy_api_key: "无法迁移 LLM 密钥：应用权限未配置，请更新后重试。",
};

// Errors and {code, message} rejections give their message; null nothing; plain values their text.
function rawText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error === null || error === undefined) return "";
  if (typeof error === "number" || typeof error === "boolean" || typeof error === "bigint") return String(error);
  if (typeof error === "object" && "message" in error && typeof error.message === "string") return error.message;
  return GENERIC_FAILURE;
}

function networkSendFailure(text: string): string {
  const match = /:\s*error sending request/i.exec(text);
  const label = match ? text.slice(0, match.index).trim() : "";
  if (label !== "" && graphemeCount(label) <= MAX_NETWORK_LABEL) return label + NETWORK_BLOCKED_SUFFIX;
  return NETWORK_FAILURE;
}

export function humanizeInvokeError(error: unknown): string {
  if (error instanceof ShellCommandError) return error.message;
  const text = rawText(error).trim();
  if (text === "") return GENERIC_FAILURE;

  const denied = /^Command (\w+) not allowed by ACL$/.exec(text);
  if (denied) return ACL_HINTS[denied[1]] ?? ACL_GENERIC;

  const lower = text.toLowerCase();
  if (lower.includes("error sending request for url")) return networkSendFailure(text);
  if (lower === "failed to fetch" || lower.includes("networkerror when attempting to fetch")) return NETWORK_FAILURE;
  if ((lower.includes("toolarge") || lower.includes("20971520")) && (lower.includes("百炼") || lower.includes("dashscope"))) {
    return DASHSCOPE_TOO_LARGE;
  }
  return text;
}
