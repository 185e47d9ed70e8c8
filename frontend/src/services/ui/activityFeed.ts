// The last twenty notable outcomes, newest first, kept in local storage. Action callbacks live in
// memory only; navigation kinds still work after a restart.
import { readStorageJson, writeStorage } from "../../utils/safeStorage";
import { createListenerSet } from "../../utils/listeners";

export const ACTIVITY_FEED_MAX_ITEMS = 20;
export const ACTIVITY_FEED_STORAGE_KEY = "kerno.activity-feed.v1";
export const ACTIVITY_FEED_CHANGED_EVENT = "kerno:activity-feed-changed";

export type ActivityFeedVariant = "success" | "warning" | "error";
export type ActivityFeedKind = "generic" | "batch_transcribe" | "transcribe" | "export" | "edit_history";
export type ActivityFeedActionKind = "open-file" | "open-project-hub" | "delivery-mode";

export type ActivityFeedItem = {
  id: string;
  variant: ActivityFeedVariant;
  message: string;
  at: number;
  read: boolean;
  kind: ActivityFeedKind;
  projectId?: string;
  fileId?: string;
  fileLabel?: string;
  actionLabel?: string;
  actionKind?: ActivityFeedActionKind;
};

export type PushActivityFeedItemInput = {
  variant: ActivityFeedVariant;
  message: string;
  at?: number;
  kind?: ActivityFeedKind;
  projectId?: string | null;
  fileId?: string | null;
  fileLabel?: string | null;
  actionKind?: ActivityFeedActionKind | null;
  action?: { label: string; callback?: (() => void) | null } | null;
};

const VARIANTS: readonly ActivityFeedVariant[] = ["success", "warning", "error"];
const KINDS: readonly ActivityFeedKind[] = ["generic", "batch_transcribe", "transcribe", "export", "edit_history"];
const ACTION_KINDS: readonly ActivityFeedActionKind[] = ["open-file", "open-project-hub", "delivery-mode"];
const OPTIONAL_TEXT = ["projectId", "fileId", "fileLabel", "actionLabel"] as const;

let items: ActivityFeedItem[] = [];
let lastSeq = 0;
const callbacks = new Map<string, () => void>();
const listeners = createListenerSet();

const isOneOf = <T extends string>(list: readonly T[], value: unknown): value is T => typeof value === "string" && list.includes(value as T);
const nonEmpty = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

function withOptional(item: ActivityFeedItem, source: Record<string, unknown>): ActivityFeedItem {
  for (const key of OPTIONAL_TEXT) {
    const value = nonEmpty(source[key]);
    if (value !== undefined) item[key] = value;
  }
  if (isOneOf(ACTION_KINDS, source.actionKind)) item.actionKind = source.actionKind;
  return item;
}

export function parseStoredActivityFeed(parsed: unknown): ActivityFeedItem[] {
  if (!Array.isArray(parsed)) return [];
  const kept: ActivityFeedItem[] = [];
  for (const entry of parsed) {
    if (typeof entry !== "object" || entry === null) continue;
    const r = entry as Record<string, unknown>;
    if (typeof r.id !== "string" || typeof r.message !== "string" || typeof r.at !== "number" || !isOneOf(VARIANTS, r.variant)) continue;
    const kind = isOneOf(KINDS, r.kind) ? r.kind : "generic";
    kept.push(withOptional({ id: r.id, variant: r.variant, message: r.message, at: r.at, read: Boolean(r.read), kind }, r));
    if (kept.length === ACTIVITY_FEED_MAX_ITEMS) break;
  }
  return kept;
}

function serialize(list: readonly ActivityFeedItem[]): string {
  return JSON.stringify(
    list.map((item) => {
      const out: Record<string, unknown> = { id: item.id, variant: item.variant, message: item.message, at: item.at, read: item.read };
      if (item.kind !== "generic") out.kind = item.kind;
      for (const key of OPTIONAL_TEXT) if (item[key]) out[key] = item[key];
      if (item.actionKind) out.actionKind = item.actionKind;
      return out;
    }),
  );
}

function commit(next: ActivityFeedItem[]): void {
  items = next;
  writeStorage(ACTIVITY_FEED_STORAGE_KEY, serialize(items));
  window.dispatchEvent(new Event(ACTIVITY_FEED_CHANGED_EVENT));
  listeners.notify();
}

// Reads the stored feed; runs once when the module loads (and again from tests).
export function loadActivityFeedFromStorage(): void {
  items = parseStoredActivityFeed(readStorageJson(ACTIVITY_FEED_STORAGE_KEY));
  callbacks.clear();
  lastSeq = items.reduce((max, item) => (/^\d+$/.test(item.id) ? Math.max(max, Number(item.id)) : max), 0);
  listeners.notify();
}

function dedupKey(item: Pick<ActivityFeedItem, "kind" | "variant" | "message" | "projectId" | "fileId">): string {
  if (item.kind === "generic") return `${item.variant}:${item.message}`;
  return [item.kind, item.projectId ?? "", item.fileId ?? "", item.message].join(":");
}

export function pushActivityFeedItem(input: PushActivityFeedItemInput): string {
  const message = input.message.trim();
  if (message === "") return "";
  const id = String(++lastSeq);
  const item = withOptional(
    { id, variant: input.variant, message, at: input.at ?? Date.now(), read: false, kind: input.kind ?? "generic" },
    {
      projectId: input.projectId,
      fileId: input.fileId,
      fileLabel: input.fileLabel,
      actionLabel: input.action?.label,
      actionKind: input.actionKind,
    },
  );
  const key = dedupKey(item);
  const kept: ActivityFeedItem[] = [];
  for (const old of items) {
    if (dedupKey(old) === key) callbacks.delete(old.id);
    else kept.push(old);
  }
  const next = [item, ...kept];
  for (const dropped of next.splice(ACTIVITY_FEED_MAX_ITEMS)) callbacks.delete(dropped.id);
  if (input.action?.callback) callbacks.set(id, input.action.callback);
  commit(next);
  return id;
}

export function markActivityFeedRead(): void {
  if (items.every((item) => item.read)) return;
  commit(items.map((item) => (item.read ? item : { ...item, read: true })));
}

export function clearActivityFeedHistory(): void {
  if (items.length === 0) return;
  callbacks.clear();
  commit([]);
}

export function runActivityFeedAction(id: string): void {
  callbacks.get(id)?.();
}

export function hasActivityFeedAction(id: string): boolean {
  return callbacks.has(id);
}

export function getActivityFeedSnapshot(): readonly ActivityFeedItem[] {
  return items;
}

export function getActivityFeedUnreadCount(feed: readonly ActivityFeedItem[] = items): number {
  return feed.filter((item) => !item.read).length;
}

export function subscribeActivityFeed(listener: () => void): () => void {
  return listeners.add(listener);
}

loadActivityFeedFromStorage();
