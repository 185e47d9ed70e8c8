// "定稿模式": optional post-processing steps and the final checklist before a delivery export.
import { IconAlertTriangle, IconCheck } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { ProjectMetadata } from "../../ipc/projectTypes";
import {
  buildDeliveryFinalChecklist,
  deliveryFinalChecklistBlockingReason,
  deliveryFinalChecklistReady,
} from "../../services/exchange/deliveryFinalChecklist";
import { CONTROL_BTN_LINK, CONTROL_BTN_PRIMARY_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";

// A post-processing step the host can open, or the reason it cannot.
export type DeliveryModeStep = { available: boolean; blockReason?: string | null; open: () => void };

export type DeliveryModeWizardProps = {
  open: boolean;
  busy: boolean;
  projectName: string;
  project: ProjectMetadata | null;
  segments: readonly { text: string }[];
  ruleCorrection: DeliveryModeStep;
  smartRevision: DeliveryModeStep;
  onClose: () => void;
  onContinue: () => void;
};

function StepCard(p: { title: string; text: string; action: string; step: DeliveryModeStep; busy: boolean; onFollow: () => void }) {
  const reason = p.busy ? "处理中，请稍候" : p.step.available ? null : p.step.blockReason?.trim() || "暂不可用";
  return (
    <div className="delivery-step-card">
      <div className="delivery-option-label">{p.title}</div>
      <div className="delivery-option-hint">{p.text}</div>
      {reason === null ? (
        <button type="button" className={CONTROL_BTN_LINK} onClick={p.onFollow}>
          {p.action}
        </button>
      ) : (
        <span className="delivery-step-unavailable" title={reason}>
          {p.action}
          <span className="delivery-option-hint">{`（${reason}）`}</span>
        </span>
      )}
    </div>
  );
}

export function DeliveryModeWizard(p: DeliveryModeWizardProps) {
  if (!p.open) return null;
  const items = buildDeliveryFinalChecklist(p.segments, p.project);
  const ready = deliveryFinalChecklistReady(items);
  const close = () => {
    if (!p.busy) p.onClose();
  };
  const follow = (step: DeliveryModeStep) => () => {
    p.onClose();
    step.open();
  };
  return (
    <CompactFloatingDialog
      id="delivery-mode-v1"
      title="定稿模式"
      open
      onClose={close}
      canEscapeClose={() => !p.busy}
      defaultWidth={400}
      fallbackHeight={360}
      bounds={{ minWidth: 320, minHeight: 200, maxWidth: 480 }}
      fit="staticFit"
      footer={
        <>
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.busy} onClick={close}>
            关闭
          </button>
          <button type="button" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={p.busy || !ready} onClick={p.onContinue}>
            继续 → 交付导出 Word
          </button>
        </>
      }
    >
      <p className="dialog-text">{`定稿向导 · 项目「${p.projectName.trim() || "未命名"}」：可选规则纠错与智能改稿 → 终检 → 交付导出 Word。`}</p>
      <section className="delivery-section" aria-label="转写后处理（可选）">
        <h3 className="delivery-section-title">转写后处理（可选）</h3>
        <StepCard title="规则纠错" text="按稳定纠错规则预览并写回（不含 LLM）。" action="打开规则纠错预览…" step={p.ruleCorrection} busy={p.busy} onFollow={follow(p.ruleCorrection)} />
        <StepCard title="智能改稿" text="LLM 标点与改字，预览后写回。" action="打开智能改稿…" step={p.smartRevision} busy={p.busy} onFollow={follow(p.smartRevision)} />
      </section>
      <section className="delivery-section" aria-label="终检">
        <h3 className="delivery-section-title">终检</h3>
        <ul className="delivery-checklist">
          {items.map((item) => (
            <li key={item.id} className={item.ok ? "delivery-check delivery-check-ok" : "delivery-check delivery-check-alert"}>
              {item.ok ? (
                <IconCheck size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-label="通过" />
              ) : (
                <IconAlertTriangle size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-label="未通过" />
              )}
              <span className="delivery-option-text">
                <span className="delivery-option-label">{item.label}</span>
                {item.hint ? <span className="delivery-option-hint">{item.hint}</span> : null}
              </span>
            </li>
          ))}
        </ul>
        {ready ? null : <p className="delivery-reason delivery-reason-error">{deliveryFinalChecklistBlockingReason(items)}</p>}
      </section>
    </CompactFloatingDialog>
  );
}
