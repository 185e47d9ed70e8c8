import { IconCheck } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { ActivityFeedItem } from "../../services/ui/activityFeed";
import { activityFeedContextLabel, activityFeedKindLabel, formatActivityRelativeTime } from "../../services/ui/activityFeedPresentation";
import { ActivityLink } from "./ActivityLink";

export function WelcomeActivityFeedRow({ item, now, onAction }: { item: ActivityFeedItem; now: number; onAction: (item: ActivityFeedItem) => void }) {
  const kindLabel = activityFeedKindLabel(item.kind);
  const context = activityFeedContextLabel(item);
  return (
    <li className={`activity-feed-row activity-feed-row-${item.variant}`}>
      <span className={`activity-dot activity-dot-${item.variant}`} aria-hidden="true" />
      <span className="activity-feed-text">
        <span className={item.read ? "activity-feed-message" : "activity-feed-message activity-feed-message-unread"}>{item.message}</span>
        <span className="activity-feed-meta">
          {kindLabel ? <span className="activity-feed-kind">{kindLabel}</span> : null}
          {context ? (
            <span className="activity-feed-context" title={context}>
              {context}
            </span>
          ) : null}
          {kindLabel || context ? " · " : null}
          <span>{formatActivityRelativeTime(item.at, now)}</span>
          {item.actionLabel ? (
            <>
              {" · "}
              <ActivityLink label={item.actionLabel} onRun={() => onAction(item)} />
            </>
          ) : null}
        </span>
      </span>
      {item.read ? (
        <IconCheck className="activity-feed-read" size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-label="已读" />
      ) : (
        <span className="activity-dot activity-dot-unread" role="img" aria-label="未读" />
      )}
    </li>
  );
}

export function WelcomeActivityFeedSection({
  items,
  unreadCount,
  onAction,
}: {
  items: readonly ActivityFeedItem[];
  unreadCount: number;
  onAction: (item: ActivityFeedItem) => void;
}) {
  const now = Date.now();
  return (
    <section className="activity-section" aria-label="最近提醒">
      <h4 className="activity-section-title">
        最近提醒{unreadCount > 0 ? `(${unreadCount})` : ""}
      </h4>
      <ul className="activity-feed-list">
        {items.map((item) => (
          <WelcomeActivityFeedRow key={item.id} item={item} now={now} onAction={onAction} />
        ))}
      </ul>
    </section>
  );
}
