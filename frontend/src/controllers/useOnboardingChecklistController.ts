import { useCallback, useEffect, useState } from "react";
import {
  dismissOnboardingChecklist,
  readOnboardingProgress,
  restoreOnboardingChecklist,
  subscribeOnboardingProgress,
  type OnboardingProgress,
} from "../services/onboarding/onboardingProgress";

export type OnboardingChecklistController = {
  progress: OnboardingProgress;
  visible: boolean;
  dismiss: () => void;
  restore: () => void;
  refresh: () => void;
};

// Every write of the progress, from any view, reaches every controller through the change event.
export function useOnboardingChecklistController(): OnboardingChecklistController {
  const [progress, setProgress] = useState(readOnboardingProgress);
  const refresh = useCallback(() => setProgress(readOnboardingProgress()), []);
  useEffect(() => subscribeOnboardingProgress(refresh), [refresh]);
  return { progress, visible: !progress.dismissed, dismiss: dismissOnboardingChecklist, restore: restoreOnboardingChecklist, refresh };
}
