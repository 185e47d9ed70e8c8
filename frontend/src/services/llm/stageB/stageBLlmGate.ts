// Whether stage-B proofreading may start now, and why not: an open file with text, a usable
// stored connection, a ready local server or a verified cloud connection, and a stored key.
import { llmHasStoredApiKey } from "../../../ipc/postprocessApi";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { ENV_NAV } from "../../env/envNav";
import { buildLlmEnvPresentation } from "../llmEnvPresentation";
import { getLlmEnvRuntimeSnapshot } from "../llmEnvRuntimeStore";
import { isLlmConnectionVerified, isLlmRuntimeReady, isLocalLoopbackLlmConfig, llmConfigHint, readLlmRuntimeConfigFromStorage } from "../llmRuntimeStorage";

export const TRANSCRIBE_PREVIEW_BLOCK_REASON = "转写预览中，请等待完成或停止转写。";

export type StageBGateInput = { fileOpen: boolean; segments: readonly SegmentDto[]; transcribePreviewActive: boolean };

export type StageBLlmGateSnapshot = { ok: boolean; blockReason: string | undefined };

// The presentation's verdict from the shared detection, without a settings overlay.
export function readStageBLlmGateSnapshot(): StageBLlmGateSnapshot {
  const runtime = getLlmEnvRuntimeSnapshot();
  const local = isLocalLoopbackLlmConfig();
  const presentation = buildLlmEnvPresentation(local ? runtime.ollamaDetect : undefined, local ? runtime.ollamaDetectBusy : false);
  return { ok: presentation.ok, blockReason: presentation.blockReason };
}

export function resolveStageBBlockReason(input: StageBGateInput, gate: StageBLlmGateSnapshot = readStageBLlmGateSnapshot()): string | undefined {
  if (input.transcribePreviewActive) return TRANSCRIBE_PREVIEW_BLOCK_REASON;
  if (!input.fileOpen) return "请先打开一个文件";
  if (!input.segments.some((s) => s.text.trim() !== "")) return "当前文件没有语段正文，无法智能改稿。";
  const config = readLlmRuntimeConfigFromStorage();
  if (!isLlmRuntimeReady(config)) return llmConfigHint(config);
  if (isLocalLoopbackLlmConfig(config)) return gate.ok ? undefined : (gate.blockReason ?? `本机 LLM 未就绪，请在「${ENV_NAV.llm}」完成检测与探测。`);
  return isLlmConnectionVerified(config) ? undefined : `请在「${ENV_NAV.llm}」完成探测后再使用智能改稿。`;
}

// Run before opening and again before running: the gate, then the key store for a cloud server.
export async function ensureStageBLlmActionReady(input: StageBGateInput): Promise<string | undefined> {
  const reason = resolveStageBBlockReason(input);
  if (reason) return reason;
  const config = readLlmRuntimeConfigFromStorage();
  if (isLocalLoopbackLlmConfig(config)) return undefined;
  try {
    const present = await llmHasStoredApiKey(config.apiKeyId);
    return present ? undefined : `本地未找到密钥，请在「${ENV_NAV.llm}」重新保存。`;
  } catch {
    return `无法读取密钥，请在「${ENV_NAV.llm}」重新保存。`;
  }
}
