// Which first steps are done and whether the checklist was dismissed, in local storage.
import { readStorageJson, writeStorage } from "../../utils/safeStorage";
import { ONBOARDING_STEPS, type OnboardingStep, type OnboardingStepId } from "./onboardingChecklist";

export const ONBOARDING_STORAGE_KEY = "kerno.onboarding.v1";
export const ONBOARDING_PROGRESS_CHANGED_EVENT = "kerno:onboarding-progress-changed";

export type OnboardingProgress = { dismissed: boolean; completed: Partial<Record<OnboardingStepId, true>> };

const STEP_IDS = new Set<string>(ONBOARDING_STEPS.map((step) => step.id));

export function readOnboardingProgress(): OnboardingProgress {
  const raw = readStorageJson(ONBOARDING_STORAGE_KEY);
  if (typeof raw !== "object" || raw === null) return { dismissed: false, completed: {} };
  const r = raw as Record<string, unknown>;
  const completed: OnboardingProgress["completed"] = {};
  if (typeof r.completed === "object" && r.completed !== null) {
    for (const [id, done] of Object.entries(r.completed)) if (done === true && STEP_IDS.has(id)) completed[id as OnboardingStepId] = true;
  }
  return { dismissed: r.dismissed === true, completed };
}

function update(change: (progress: OnboardingProgress) => OnboardingProgress): void {
  writeStorage(ONBOARDING_STORAGE_KEY, JSON.stringify(change(readOnboardingProgress())));
  window.dispatchEvent(new Event(ONBOARDING_PROGRESS_CHANGED_EVENT));
}

export function markOnboardingStepComplete(step: OnboardingStepId): void {
  update((p) => ({ ...p, completed: { ...p.completed, [step]: true } }));
}

export function dismissOnboardingChecklist(): void {
  update((p) => ({ ...p, dismissed: true }));
}

export function restoreOnboardingChecklist(): void {
  update((p) => ({ ...p, dismissed: false }));
}

export function shouldShowOnboardingChecklist(progress: OnboardingProgress = readOnboardingProgress()): boolean {
  return !progress.dismissed;
}

// A completed step is never un-ticked, and an existing tick is not written again.
export function completeOnboardingStepIfNeeded(step: OnboardingStepId): void {
  if (!readOnboardingProgress().completed[step]) markOnboardingStepComplete(step);
}

export function listPendingOnboardingSteps(progress: OnboardingProgress = readOnboardingProgress()): OnboardingStep[] {
  if (progress.dismissed) return [];
  return ONBOARDING_STEPS.filter((step) => !step.optional && !progress.completed[step.id]);
}

export function countPendingOnboardingSteps(progress: OnboardingProgress = readOnboardingProgress()): number {
  return listPendingOnboardingSteps(progress).length;
}

export function subscribeOnboardingProgress(listener: () => void): () => void {
  window.addEventListener(ONBOARDING_PROGRESS_CHANGED_EVENT, listener);
  return () => window.removeEventListener(ONBOARDING_PROGRESS_CHANGED_EVENT, listener);
}
