import { IconCircle, IconCircleCheck, IconX } from "@tabler/icons-react";
import { useState } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { ActivitySettingsOpeners } from "../../controllers/useWelcomeActivityController";
import { useOnboardingChecklistController } from "../../controllers/useOnboardingChecklistController";
import { ONBOARDING_STEPS, resolveOnboardingTranscribeEnvStep, type OnboardingStepId } from "../../services/onboarding/onboardingChecklist";
import { ActivityLink } from "./ActivityLink";

export type WelcomeOnboardingChecklistProps = {
  settings: ActivitySettingsOpeners;
  online?: boolean;
  onCreateProject: () => void;
  onOpenLastEditor: () => void;
};

function checklistLink(id: OnboardingStepId, p: WelcomeOnboardingChecklistProps): { label: string; run: () => void } | null {
  if (id === "asr_ready") return p.online ? { label: "打开环境 → 在线 STT", run: p.settings.openOnlineStt } : { label: "打开环境 → 本机 ASR", run: p.settings.openLocalAsr };
  if (id === "project_audio") return { label: "新建项目", run: p.onCreateProject };
  if (id === "export") return { label: "打开上次编辑 → 定稿模式", run: p.onOpenLastEditor };
  return null;
}

// The welcome page's card of the five first steps, shown until dismissed. Where the page is too
// narrow to set it beside the ledger, its steps fold behind a toggle (see library.css).
export function WelcomeOnboardingChecklist(props: WelcomeOnboardingChecklistProps) {
  const { progress, visible, dismiss } = useOnboardingChecklistController();
  const [expanded, setExpanded] = useState(false);
  if (!visible) return null;
  const doneCount = ONBOARDING_STEPS.filter((step) => progress.completed[step.id] === true).length;
  return (
    <section className={expanded ? "onboarding-card onboarding-card-expanded" : "onboarding-card"} aria-label="上手清单">
      <div className="onboarding-card-head">
        <div>
          <h3 className="type-title onboarding-card-title">上手清单</h3>
          <p className="onboarding-card-sub">5 步完成首次转写与交付（可随时关闭，侧栏可恢复）</p>
          <button type="button" className="activity-link onboarding-card-fold" aria-expanded={expanded} onClick={() => setExpanded((v) => !v)}>
            {expanded ? "收起步骤" : `展开步骤（已完成 ${doneCount}/${ONBOARDING_STEPS.length}）`}
          </button>
        </div>
        <button type="button" className="onboarding-card-close" aria-label="关闭上手清单" title="关闭上手清单" onClick={dismiss}>
          <IconX size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
        </button>
      </div>
      <ol className="onboarding-steps">
        {ONBOARDING_STEPS.map((base, index) => {
          const step = resolveOnboardingTranscribeEnvStep(base, props.online ?? false);
          const done = progress.completed[step.id] === true;
          const link = checklistLink(step.id, props);
          const Mark = done ? IconCircleCheck : IconCircle;
          return (
            <li key={step.id} className={done ? "onboarding-step onboarding-step-done" : "onboarding-step"}>
              <Mark className="onboarding-step-mark" size={ICON_SIZE.md} stroke={ICON_STROKE} aria-label={done ? "已完成" : "未完成"} />
              <span className="onboarding-step-text">
                <span className="onboarding-step-title">
                  {`${index + 1}. ${step.title}`}
                  {step.optional ? "（可选）" : ""}
                </span>
                <span className="onboarding-step-explanation">{step.explanation}</span>
                {link ? (
                  <ActivityLink label={link.label} onRun={link.run} />
                ) : null}
              </span>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
