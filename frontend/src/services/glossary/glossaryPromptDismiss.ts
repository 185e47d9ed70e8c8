// The right forms the user declined to add to the glossary, kept in local storage across restarts.
import { readStorageJson } from "../../utils/safeStorage";

export const GLOSSARY_PROMPT_DISMISS_KEY = "kerno:glossary-learn-prompt-dismissed:v1";

export function readGlossaryPromptDismissed(): Set<string> {
  const raw = readStorageJson(GLOSSARY_PROMPT_DISMISS_KEY);
  return new Set(Array.isArray(raw) ? raw.filter((v): v is string => typeof v === "string") : []);
}

export function dismissGlossaryPrompt(afterTexts: readonly string[]): void {
  const set = readGlossaryPromptDismissed();
  for (const text of afterTexts) {
    const trimmed = text.trim();
    if (trimmed !== "") set.add(trimmed);
  }
  window.localStorage.setItem(GLOSSARY_PROMPT_DISMISS_KEY, JSON.stringify([...set]));
}

export const isGlossaryPromptDismissed = (afterText: string, dismissed: ReadonlySet<string>) => dismissed.has(afterText.trim());

// The learn prompts for the right forms just saved, without the declined ones.
export function filterGlossaryLearnPromptsForFocus<T extends { afterText: string }>(
  rows: readonly T[],
  focus: readonly string[],
  dismissed: ReadonlySet<string>,
): T[] {
  const wanted = new Set(focus.map((f) => f.trim()).filter((f) => f !== ""));
  return rows.filter((r) => !isGlossaryPromptDismissed(r.afterText, dismissed) && wanted.has(r.afterText.trim()));
}
