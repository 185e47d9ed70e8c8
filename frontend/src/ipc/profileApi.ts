import { invoke } from "./core";

export type LlmPromptProfile = {
  stage_b_system?: string;
  stage_b_instructions?: string;
  auto_punctuate_system?: string;
  auto_punctuate_instructions?: string;
  export_polish_system?: string;
  export_polish_instructions?: string;
};

export type SettingsProfileV1 = {
  version: number;
  llm?: { provider_id: string; base_url: string; model: string; api_key_id?: string; prompt?: LlmPromptProfile };
  online_stt?: {
    enabled: boolean;
    provider_id: string;
    endpoint?: string;
    app_key?: string;
    api_key_id?: string;
    timeout_ms: number;
  };
  editor?: {
    tab_advance_loops_segment?: boolean;
    waveform_minimap?: boolean;
    playback_scroll_follow?: string;
    transcript_playback_follow?: boolean;
    global_playback_rate?: number;
    transcript_font_px?: number;
    waveform_height_px?: number;
    shell_theme?: string;
    accent_color?: string;
    accent_theme?: string;
  };
  local_asr?: { hub_model_id?: string; recognition_language?: string };
};

export async function exportSettingsProfile(profile: SettingsProfileV1): Promise<string | null> {
  return invoke<string | null>("export_settings_profile", { profile });
}

export async function importSettingsProfile(): Promise<SettingsProfileV1 | null> {
  return invoke<SettingsProfileV1 | null>("import_settings_profile");
}
