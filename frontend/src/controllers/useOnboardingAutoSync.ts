// Ticks the first steps the workspace can observe by itself; transcription and export tick theirs
// where they report success.
import { useEffect } from "react";
import type { ProjectControllerApi } from "./useProjectController";
import { projectHasOnboardingMetadata, syncOnboardingAsrReady, syncOnboardingMetadata, syncOnboardingProjectAudio } from "../services/onboarding/onboardingAutoSync";

export type OnboardingWorkspace = Pick<ProjectControllerApi, "current" | "currentFileId" | "audioSrc">;

// `transcribeEnvReady`: the online engine is ready when the source is online, else the local
// engine's status chip is ok.
export function useOnboardingAutoSync(c: OnboardingWorkspace, transcribeEnvReady = false): void {
  const hasAudio = c.current !== null && c.currentFileId !== null && c.audioSrc !== "";
  const hasMetadata = projectHasOnboardingMetadata(c.current);
  useEffect(() => syncOnboardingAsrReady(transcribeEnvReady), [transcribeEnvReady]);
  useEffect(() => syncOnboardingProjectAudio(hasAudio), [hasAudio]);
  useEffect(() => syncOnboardingMetadata(hasMetadata), [hasMetadata]);
}
