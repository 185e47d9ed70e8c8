// Which engine the next transcription goes to (the local engine or the online service), kept in the
// window's session storage, and the short vocabulary lines that say which glossary terms travel.
import type { GlossaryHotwordsPreview } from "../../ipc/glossaryApi";
import { getSttOnlineProviderLabel, glossaryBiasPreflightLineForProviderId, isOnlineTranscribeReady } from "../stt/sttOnlineProviderContract";
import { formatGlossaryHotwordsPreflightLine, formatLocalEngineHotwordsLine, type HotwordTarget } from "../glossary/glossaryTermList";
import { lastReportedEngineNames, withEngineName } from "../asr/engineNaming";

export type TranscribeSource = "local" | "online";

export const TRANSCRIBE_SOURCE_STORAGE_KEY = "kerno.transcribe.source";
export const TRANSCRIBE_SOURCE_OVERRIDE_STORAGE_KEY = "kerno.transcribe.source.userOverride";
export const EMPTY_GLOSSARY_HINT = "转写词汇表暂无纳入热词的词条，专名可能听错；请添加希望听成的正形并勾选「纳入下次转写（热词）」。";

function session(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

function readSession(key: string): string | null {
  try {
    return session()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeSession(key: string, value: string | null): void {
  try {
    if (value === null) session()?.removeItem(key);
    else session()?.setItem(key, value);
  } catch {
    // the choice then lasts only for this render
  }
}

export const readStoredTranscribeSource = (): TranscribeSource => (readSession(TRANSCRIBE_SOURCE_STORAGE_KEY) === "online" ? "online" : "local");
export const storeTranscribeSource = (source: TranscribeSource) => writeSession(TRANSCRIBE_SOURCE_STORAGE_KEY, source);

export function readTranscribeSourceOverride(): TranscribeSource | null {
  const v = readSession(TRANSCRIBE_SOURCE_OVERRIDE_STORAGE_KEY);
  return v === "local" || v === "online" ? v : null;
}
export const storeTranscribeSourceOverride = (source: TranscribeSource | null) => writeSession(TRANSCRIBE_SOURCE_OVERRIDE_STORAGE_KEY, source);

export function resolveEffectiveTranscribeSource(
  stored: TranscribeSource,
  onlineReady?: boolean,
  override: TranscribeSource | null = readTranscribeSourceOverride(),
): TranscribeSource {
  if (override) return override;
  if (onlineReady) return "online";
  return stored;
}

// The stored source after the online service became ready or unready; null when it stays.
export function followOnlineReadiness(stored: TranscribeSource, onlineReady: boolean, override: TranscribeSource | null): TranscribeSource | null {
  if (stored === "online" && !onlineReady) return "local";
  if (onlineReady && override !== "local" && stored !== "online") return "online";
  return null;
}

export function shouldBlockTranscribeForLocalModelPrepare(prepareBusy: boolean, stored: TranscribeSource, onlineReady?: boolean): boolean {
  if (!prepareBusy) return false;
  return !(resolveEffectiveTranscribeSource(stored, onlineReady) === "online" && onlineReady === true);
}

export function resolveTranscribeEnvReady(source: TranscribeSource, engineChipReady: boolean, onlineReady?: boolean): boolean {
  return resolveEffectiveTranscribeSource(source, onlineReady) === "online" ? onlineReady === true : engineChipReady;
}

export function transcribeSourceExplanation(source: TranscribeSource, onlineReady: boolean, providerId: string): string {
  if (source === "local") return withEngineName(lastReportedEngineNames().engine, "本机", "；在环境页完成侧车与模型准备。");
  if (onlineReady) return `在线 STT 已就绪 · ${getSttOnlineProviderLabel(providerId) ?? "云端 STT"}`;
  return "请到「环境 → 在线 STT」保存密钥并探测连接。";
}

// Where the hot words of the next run go: online only when that run goes to a ready online service.
export function nextTranscribeHotwordTarget(): HotwordTarget {
  const ready = isOnlineTranscribeReady();
  return resolveEffectiveTranscribeSource(readStoredTranscribeSource(), ready) === "online" && ready ? "online" : "local";
}

// The local engine takes no hot words: the start dialog says so rather than asking for them.
export function buildTranscribeVocabularyLines(preview: GlossaryHotwordsPreview, onlineMode: boolean, providerId: string): string[] {
  if (!onlineMode) return [formatLocalEngineHotwordsLine(preview)];
  const lines: string[] = [];
  if (preview.enabledEntryCount === 0) lines.push(EMPTY_GLOSSARY_HINT);
  const hotwords = formatGlossaryHotwordsPreflightLine(preview);
  if (hotwords) lines.push(hotwords);
  lines.push(glossaryBiasPreflightLineForProviderId(providerId));
  return lines;
}

export const shouldShowGlossaryLink = (lines: readonly string[]) => lines.some((l) => l.includes("暂无纳入热词"));
