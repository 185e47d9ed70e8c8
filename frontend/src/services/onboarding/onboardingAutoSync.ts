// The automatic ticks: each caller reports what it saw, and a true observation ticks its step.
import type { ProjectMetadata } from "../../ipc/projectTypes";
import { completeOnboardingStepIfNeeded } from "./onboardingProgress";

const METADATA_FIELDS: readonly (keyof ProjectMetadata)[] = ["narrator", "recorded_at", "location", "subject", "transcriber"];

export function projectHasOnboardingMetadata(project: ProjectMetadata | null | undefined): boolean {
  return project != null && METADATA_FIELDS.some((field) => (project[field] ?? "").trim() !== "");
}

export function syncOnboardingAsrReady(ready: boolean): void {
  if (ready) completeOnboardingStepIfNeeded("asr_ready");
}

export function syncOnboardingProjectAudio(hasAudio: boolean): void {
  if (hasAudio) completeOnboardingStepIfNeeded("project_audio");
}

export function syncOnboardingMetadata(hasMetadata: boolean): void {
  if (hasMetadata) completeOnboardingStepIfNeeded("metadata");
}

export function syncOnboardingTranscribe(): void {
  completeOnboardingStepIfNeeded("transcribe");
}

export function syncOnboardingExport(): void {
  completeOnboardingStepIfNeeded("export");
}
