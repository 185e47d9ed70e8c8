import { CONTROL_BTN_GHOST_COMPACT } from "../../services/theme/styleConstants";
import { onboardingStepNumber, type OnboardingStep, type OnboardingStepId } from "../../services/onboarding/onboardingChecklist";
import type { OnboardingStepLink } from "../../controllers/useWelcomeActivityController";
import { ActivityLink } from "./ActivityLink";

export function WelcomeActivityOnboardingSection({
  steps,
  stepLink,
  onDismiss,
}: {
  steps: readonly OnboardingStep[];
  stepLink: (id: OnboardingStepId) => OnboardingStepLink | null;
  onDismiss: () => void;
}) {
  return (
    <section className="activity-section" aria-label="上手待办">
      <div className="activity-section-head">
        <h4 className="activity-section-title">上手待办</h4>
        <button type="button" className={CONTROL_BTN_GHOST_COMPACT} onClick={onDismiss}>
          不再提示
        </button>
      </div>
      <ul className="activity-feed-list">
        {steps.map((step) => {
          const link = stepLink(step.id);
          return (
            <li key={step.id} className="activity-onboarding-row">
              <span className="activity-feed-message">
                {`${onboardingStepNumber(step.id)}. `}
                {step.title}
              </span>
              <span className="activity-feed-meta">{step.explanation}</span>
              {link ? (
                <ActivityLink label={link.label} onRun={link.run} />
              ) : null}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
