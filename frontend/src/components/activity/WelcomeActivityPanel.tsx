import type { WelcomeActivityController } from "../../controllers/useWelcomeActivityController";
import { editorShortcutMenuHint } from "../../services/editor/editorShortcuts";
import { ACTIVITY_FEED_MAX_ITEMS } from "../../services/ui/activityFeed";
import { CONTROL_BTN_GHOST_COMPACT } from "../../services/theme/styleConstants";
import { WelcomeActivityFeedSection } from "./WelcomeActivityFeedSection";
import { WelcomeActivityOnboardingSection } from "./WelcomeActivityOnboardingSection";

export function WelcomeActivityFeedFooter({ itemCount }: { itemCount: number }) {
  const lead = itemCount > 0 ? `保留最近 ${ACTIVITY_FEED_MAX_ITEMS} 条 · 共 ${itemCount} 条` : "完成上手步骤后可关闭此提示";
  return <p className="activity-panel-footer">{`${lead} · ${editorShortcutMenuHint("workflow.openActivityInbox")} 开关收件箱`}</p>;
}

export function WelcomeActivityPanel({ id, ctl }: { id: string; ctl: WelcomeActivityController }) {
  const { items, unreadCount, pendingSteps, panel } = ctl;
  const hasSteps = pendingSteps.length > 0;
  const hasItems = items.length > 0;
  return (
    // Presses inside keep the focus where it was.
    <div id={id} role="region" aria-label="活动" className="activity-panel" onMouseDown={(event) => event.preventDefault()}>
      <div className="activity-panel-head">
        <h3 className="activity-panel-title">活动与提醒</h3>
        {hasItems ? (
          <span className="activity-panel-tools">
            {unreadCount > 0 ? (
              <button type="button" className={CONTROL_BTN_GHOST_COMPACT} onClick={panel.markAllRead}>
                全部标为已读
              </button>
            ) : null}
            <button type="button" className={CONTROL_BTN_GHOST_COMPACT} onClick={panel.clearHistory}>
              清空历史
            </button>
          </span>
        ) : null}
      </div>
      {!hasSteps && !hasItems ? (
        <p className="activity-panel-empty">暂无新提醒</p>
      ) : (
        <>
          <div className="activity-panel-scroll">
            {hasSteps ? <WelcomeActivityOnboardingSection steps={pendingSteps} stepLink={ctl.stepLink} onDismiss={ctl.dismissOnboarding} /> : null}
            {hasSteps && hasItems ? <hr className="activity-rule" /> : null}
            {hasItems ? <WelcomeActivityFeedSection items={items} unreadCount={unreadCount} onAction={ctl.runItemAction} /> : null}
          </div>
          <WelcomeActivityFeedFooter itemCount={items.length} />
        </>
      )}
    </div>
  );
}
