// Every mounted inbox panel listens for these two requests.
export const ACTIVITY_INBOX_TOGGLE_EVENT = "kerno:activity-inbox-toggle";
export const ACTIVITY_INBOX_CLOSE_EVENT = "kerno:activity-inbox-close";

export function requestToggleActivityInbox(): void {
  window.dispatchEvent(new Event(ACTIVITY_INBOX_TOGGLE_EVENT));
}

export function requestCloseActivityInbox(): void {
  window.dispatchEvent(new Event(ACTIVITY_INBOX_CLOSE_EVENT));
}
