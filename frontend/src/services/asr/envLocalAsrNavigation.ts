// Moves within the settings page "本机 ASR": scroll to a section, or open the advanced
// diagnostics (where the manual start commands are) and bring the utilities into view.
export const ADVANCED_DIAGNOSTICS_ID = "env-asr-advanced-diagnostics";
export const UTILITIES_ID = "env-asr-utilities";

export function scrollToEnvSection(id: string): void {
  document.getElementById(id)?.scrollIntoView?.({ block: "start", behavior: "smooth" });
}

export function openEnvManualSetupGuide(): void {
  const fold = document.getElementById(ADVANCED_DIAGNOSTICS_ID);
  // The fold follows its own toggle event, so opening the element opens the section.
  if (fold instanceof HTMLDetailsElement) fold.open = true;
  scrollToEnvSection(UTILITIES_ID);
}
