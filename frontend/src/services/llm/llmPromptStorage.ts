// The user's overrides of the six LLM prompts in local storage (absent = built-in default), their
// check, the comparison with the defaults and the mapping to a settings profile's prompt section.
import type { LlmPromptDefaults } from "../../ipc/postprocessApi";
import { readStorage, removeStorage, writeStorage } from "../../utils/safeStorage";

export type LlmPromptField = keyof LlmPromptDefaults;
export type LlmPromptOverrides = Partial<Record<LlmPromptField, string>>;

// Each override's name with its storage key and its profile key.
const PROMPT_FIELDS = [
  ["stageBSystem", "kerno.llm.prompt.stageBSystem", "stage_b_system"],
  ["stageBInstructions", "kerno.llm.prompt.stageBInstructions", "stage_b_instructions"],
  ["autoPunctuateSystem", "kerno.llm.prompt.autoPunctuateSystem", "auto_punctuate_system"],
  ["autoPunctuateInstructions", "kerno.llm.prompt.autoPunctuateInstructions", "auto_punctuate_instructions"],
  ["exportPolishSystem", "kerno.llm.prompt.exportPolishSystem", "export_polish_system"],
  ["exportPolishInstructions", "kerno.llm.prompt.exportPolishInstructions", "export_polish_instructions"],
] as const;

export const LLM_PROMPT_FIELDS: readonly LlmPromptField[] = PROMPT_FIELDS.map(([name]) => name);

export type ProfilePromptKey = (typeof PROMPT_FIELDS)[number][2];
export type ProfilePromptSection = Partial<Record<ProfilePromptKey, string>>;

export const EXPORT_POLISH_PLACEHOLDERS = ["{line_count}", "{batch_note}", "{rule_hints}", "{body}"] as const;

export function readLlmPromptOverridesFromStorage(): LlmPromptOverrides {
  const overrides: LlmPromptOverrides = {};
  for (const [name, key] of PROMPT_FIELDS) {
    const value = (readStorage(key) ?? "").trim();
    if (value) overrides[name] = value;
  }
  return overrides;
}

export const hasLlmPromptOverrides = (overrides: LlmPromptOverrides): boolean => LLM_PROMPT_FIELDS.some((f) => (overrides[f] ?? "").trim() !== "");

export function validateLlmPromptOverrides(overrides: LlmPromptOverrides): void {
  const template = (overrides.exportPolishInstructions ?? "").trim();
  if (!template) return;
  const missing = EXPORT_POLISH_PLACEHOLDERS.filter((p) => !template.includes(p));
  if (missing.length > 0) throw new Error(`导出润色 User 指令缺少占位符：${missing.join("、")}。`);
}

export function persistLlmPromptOverrides(overrides: LlmPromptOverrides): void {
  validateLlmPromptOverrides(overrides);
  for (const [name, key] of PROMPT_FIELDS) {
    const value = (overrides[name] ?? "").trim();
    if (value) writeStorage(key, value);
    else removeStorage(key);
  }
}

export function clearLlmPromptOverrides(): void {
  for (const [, key] of PROMPT_FIELDS) removeStorage(key);
}

// Only the fields that say something other than their default; none gives undefined.
export function resolveEffectiveLlmPromptOverrides(draft: LlmPromptOverrides, defaults: LlmPromptDefaults): LlmPromptOverrides | undefined {
  const effective: LlmPromptOverrides = {};
  for (const field of LLM_PROMPT_FIELDS) {
    const value = (draft[field] ?? "").trim();
    if (value && value !== defaults[field].trim()) effective[field] = value;
  }
  return hasLlmPromptOverrides(effective) ? effective : undefined;
}

export function mergePromptDraftWithDefaults(stored: LlmPromptOverrides, defaults: LlmPromptDefaults): LlmPromptDefaults {
  const merged = { ...defaults };
  for (const field of LLM_PROMPT_FIELDS) {
    const value = (stored[field] ?? "").trim();
    if (value) merged[field] = value;
  }
  return merged;
}

export function buildProfilePromptSection(overrides: LlmPromptOverrides): ProfilePromptSection | undefined {
  const section: ProfilePromptSection = {};
  for (const [name, , profileKey] of PROMPT_FIELDS) {
    const value = (overrides[name] ?? "").trim();
    if (value) section[profileKey] = value;
  }
  return Object.keys(section).length > 0 ? section : undefined;
}

export function profilePromptSectionToOverrides(section: ProfilePromptSection): LlmPromptOverrides {
  const overrides: LlmPromptOverrides = {};
  for (const [name, , profileKey] of PROMPT_FIELDS) {
    const value = section[profileKey];
    if (typeof value === "string") overrides[name] = value;
  }
  return overrides;
}
