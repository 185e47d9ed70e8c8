// The sentence shown for a connection probe that did not find the service available.
import type { SttOnlineProbeResponse } from "../../ipc/sttApi";

const BY_STATE: Readonly<Record<string, string>> = {
  unauthorized: "密钥被拒绝",
  forbidden: "访问被拒绝",
  timeout: "探测超时",
  "network-error": "网络错误",
  "http-error": "HTTP 错误",
  "method-not-allowed": "端点不接受探测请求",
  unconfigured: "配置不完整",
};

export function formatSttProbeFailureMessage(result: Pick<SttOnlineProbeResponse, "state" | "message">): string {
  const message = (result.message ?? "").trim();
  if (message !== "") return message;
  return BY_STATE[result.state] ?? "在线 STT 连接探测失败，请检查网络与配置后重试。";
}
