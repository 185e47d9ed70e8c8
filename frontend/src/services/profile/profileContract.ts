// Turns the settings the front end holds into a settings profile document, and writes an
// imported document back into the settings stores.
import type { SettingsProfileV1 } from "../../ipc/profileApi";
import { normalizeAccentHex } from "../theme/accentRamp";
import { applyOfficeAccentColor, applyOfficeShellTheme, OFFICE_ACCENT_THEME_PRESETS, OFFICE_SHELL_THEME_PRESETS, readStoredOfficeAccentColor, readStoredOfficeShellThemeId } from "../theme/officeTheme";
import {
  readStoredLocalAsrHubModelId,
  readStoredLocalAsrRecognitionLanguage,
  storeLocalAsrHubModelId,
  storeLocalAsrRecognitionLanguage,
} from "../asr/localAsrModelCatalog";
import {
  notifyWaveformPrefs,
  readGlobalPlaybackRate,
  readPlaybackScrollFollow,
  readTabAdvanceLoop,
  readTranscriptFontPx,
  readTranscriptPlaybackFollow,
  readWaveformHeightPx,
  readWaveformMinimap,
  writeGlobalPlaybackRate,
  writePlaybackScrollFollow,
  writeTabAdvanceLoop,
  writeTranscriptFontPx,
  writeTranscriptPlaybackFollow,
  writeWaveformHeightPx,
  writeWaveformMinimap,
  type PlaybackScrollFollow,
} from "../waveform/waveformPrefs";
import {
  assertValidEndpoint,
  buildProfilePromptSection,
  getLlmProviderDefinition,
  getSttOnlineProviderDefinition,
  persistExternalSttOnlineRuntimeConfig,
  persistLlmPromptOverrides,
  persistLlmRuntimeConfig,
  profilePromptSectionToOverrides,
  readExternalSttOnlineRuntimeConfigFromStorage,
  readLlmPromptOverridesFromStorage,
  readLlmRuntimeConfigFromStorage,
  resolveSttOnlineKeyEndpoint,
  validateLlmConnectionDraft,
  validateLlmPromptOverrides,
} from "./profileSettingsStores";

export type SettingsProfile = SettingsProfileV1 & {
  version: 2;
  llm: NonNullable<SettingsProfileV1["llm"]>;
  online_stt: NonNullable<SettingsProfileV1["online_stt"]>;
  editor: NonNullable<SettingsProfileV1["editor"]>;
  local_asr: NonNullable<SettingsProfileV1["local_asr"]>;
};

export function buildSettingsProfileV1(): SettingsProfile {
  const llm = readLlmRuntimeConfigFromStorage();
  const prompt = buildProfilePromptSection(readLlmPromptOverridesFromStorage());
  const stt = readExternalSttOnlineRuntimeConfigFromStorage();
  return {
    version: 2,
    llm: {
      provider_id: llm.providerId,
      base_url: llm.baseUrl,
      model: llm.model,
      ...(llm.apiKeyId ? { api_key_id: llm.apiKeyId } : {}),
      ...(prompt ? { prompt } : {}),
    },
    online_stt: {
      enabled: stt.enabled,
      provider_id: stt.selectedProviderId,
      ...(stt.endpoint ? { endpoint: stt.endpoint } : {}),
      ...(stt.appKey ? { app_key: stt.appKey } : {}),
      ...(stt.apiKeyId ? { api_key_id: stt.apiKeyId } : {}),
      timeout_ms: stt.timeoutMs,
    },
    editor: {
      tab_advance_loops_segment: readTabAdvanceLoop(),
      waveform_minimap: readWaveformMinimap(),
      playback_scroll_follow: readPlaybackScrollFollow(),
      transcript_playback_follow: readTranscriptPlaybackFollow(),
      global_playback_rate: readGlobalPlaybackRate(),
      transcript_font_px: readTranscriptFontPx(),
      waveform_height_px: readWaveformHeightPx(),
      shell_theme: readStoredOfficeShellThemeId(),
      accent_color: readStoredOfficeAccentColor(),
    },
    local_asr: { hub_model_id: readStoredLocalAsrHubModelId(), recognition_language: readStoredLocalAsrRecognitionLanguage() },
  };
}

const present = <T>(value: T | null | undefined): value is T => value !== null && value !== undefined;

function applyEditorSection(editor: NonNullable<SettingsProfileV1["editor"]>): void {
  if (present(editor.tab_advance_loops_segment)) writeTabAdvanceLoop(editor.tab_advance_loops_segment);
  if (present(editor.waveform_minimap)) writeWaveformMinimap(editor.waveform_minimap);
  // Stored as given; anything but "edge" reads back as "center".
  if (present(editor.playback_scroll_follow)) writePlaybackScrollFollow(editor.playback_scroll_follow as PlaybackScrollFollow);
  if (present(editor.transcript_playback_follow)) writeTranscriptPlaybackFollow(editor.transcript_playback_follow);
  if (present(editor.global_playback_rate)) writeGlobalPlaybackRate(editor.global_playback_rate);
  if (present(editor.transcript_font_px)) writeTranscriptFontPx(editor.transcript_font_px);
  if (present(editor.waveform_height_px)) writeWaveformHeightPx(editor.waveform_height_px);
  const theme = OFFICE_SHELL_THEME_PRESETS.find((p) => p.id === editor.shell_theme);
  if (theme) applyOfficeShellTheme(theme.id);
  const accent = normalizeAccentHex(editor.accent_color);
  const legacyId = editor.accent_theme === "purple" ? "indigo" : editor.accent_theme;
  const legacy = OFFICE_ACCENT_THEME_PRESETS.find((p) => p.id === legacyId);
  if (accent) applyOfficeAccentColor(accent);
  else if (legacy) applyOfficeAccentColor(legacy.base);
}

const hostOf = (url: string | undefined): string | null => {
  try {
    return new URL(url ?? "").host;
  } catch {
    return null;
  }
};

// A stored key goes only to the host (and port) it was saved for: a profile that moves the
// connection to another host leaves it without a key until the user enters one.
const keyHostMoved = (from: string | undefined, to: string | undefined): boolean => hostOf(from) !== hostOf(to);

// Every section is checked before any is written: a refused profile changes nothing.
function checkSettingsProfile(profile: SettingsProfileV1 | SettingsProfile): void {
  if (profile.version !== 1 && profile.version !== 2) throw new Error(`仅支持导入 version=1 或 2 的 profile，当前为 ${String(profile.version)}。`);
  const { llm, online_stt: stt } = profile;
  if (llm) {
    if (!getLlmProviderDefinition(llm.provider_id)) throw new Error(`不支持的 LLM provider：${llm.provider_id}`);
    validateLlmConnectionDraft(llm.provider_id, llm.base_url ?? "");
    if (llm.prompt) validateLlmPromptOverrides(profilePromptSectionToOverrides(llm.prompt));
  }
  if (stt) {
    if (!getSttOnlineProviderDefinition(stt.provider_id)) throw new Error(`不支持的在线 STT provider：${stt.provider_id}`);
    assertValidEndpoint(stt.endpoint);
  }
}

function applyLlmSection(llm: NonNullable<SettingsProfileV1["llm"]>): void {
  const baseUrl = llm.base_url ?? "";
  const target = baseUrl.trim() || (getLlmProviderDefinition(llm.provider_id)?.defaultBaseUrl ?? "");
  const moved = keyHostMoved(readLlmRuntimeConfigFromStorage().baseUrl, target);
  const keyId = !moved && llm.api_key_id ? { apiKeyId: llm.api_key_id } : {};
  persistLlmRuntimeConfig({ providerId: llm.provider_id, baseUrl, model: llm.model ?? "", ...keyId }, { clearApiKeyId: moved });
  if (llm.prompt) persistLlmPromptOverrides(profilePromptSectionToOverrides(llm.prompt));
}

// Another provider, or a custom endpoint on another host, leaves the stored key and secret ids
// behind.
function applyOnlineSttSection(stt: NonNullable<SettingsProfileV1["online_stt"]>): void {
  const current = readExternalSttOnlineRuntimeConfigFromStorage();
  const endpoint = stt.endpoint ?? undefined;
  const moved =
    stt.provider_id !== current.selectedProviderId ||
    keyHostMoved(resolveSttOnlineKeyEndpoint(current.selectedProviderId, current.endpoint), resolveSttOnlineKeyEndpoint(stt.provider_id, endpoint));
  persistExternalSttOnlineRuntimeConfig(
    {
      enabled: stt.enabled,
      selectedProviderId: stt.provider_id,
      endpoint,
      appKey: stt.app_key,
      timeoutMs: stt.timeout_ms,
      ...(!moved && stt.api_key_id ? { apiKeyId: stt.api_key_id } : {}),
    },
    { clearApiKeyId: moved, clearApiSecretId: moved },
  );
}

export function applySettingsProfileV1(profile: SettingsProfileV1 | SettingsProfile): void {
  checkSettingsProfile(profile);
  const { llm, online_stt: stt } = profile;
  if (llm) applyLlmSection(llm);
  if (stt) applyOnlineSttSection(stt);
  if (profile.version !== 2) return;
  if (profile.editor) {
    applyEditorSection(profile.editor);
    notifyWaveformPrefs();
  }
  const local = profile.local_asr;
  if (local?.hub_model_id?.trim()) storeLocalAsrHubModelId(local.hub_model_id);
  if (local?.recognition_language?.trim()) storeLocalAsrRecognitionLanguage(local.recognition_language);
}
