// Short notices: one toast at a time, de-duplicated, fading out by themselves.
import { removeCspScopeRules, upsertCspScopeRules } from "../../utils/cspNonceStyleRegistry";
import { createModuleStore } from "../shared/createModuleStore";
import { pushActivityFeedItem } from "./activityFeed";
import { humanizeInvokeError } from "./humanizeInvokeError";

export type ToastVariant = "info" | "warning" | "error" | "success";

export type ToastItem = {
  id: string;
  variant: ToastVariant;
  message: string;
  durationMs: number;
  exiting: boolean;
  actionLabel?: string;
  // Shown in the editor's feedback place above the segment list rather than over it.
  docked?: boolean;
};

export type ToastAction = { label: string; onClick: () => void };

export type ShowToastOptions = {
  variant: ToastVariant;
  message: string;
  durationMs?: number;
  skipFeedMirror?: boolean;
  action?: ToastAction;
  docked?: boolean;
};

export const TOAST_FADE_MS = 260;
export const TOAST_DEDUP_MS = 2500;
export const TOAST_ERROR_DURATION_MS = 8000;
export const TOAST_DEFAULT_DURATION_MS = 6000;

export const toastStore = createModuleStore<ToastItem[]>(() => []);
let nextId = 1;
let lastShown: { message: string; variant: ToastVariant; at: number } | null = null;
let timers: ReturnType<typeof setTimeout>[] = [];
let currentAction: (() => void) | null = null;

const currentToast = (): ToastItem | undefined => toastStore.getState()[0];

function clearTimers(): void {
  for (const timer of timers) clearTimeout(timer);
  timers = [];
}

function removeCurrent(): void {
  clearTimers();
  currentAction = null;
  if (toastStore.getState().length > 0) toastStore.setState([], true);
}

export function showToast(options: ShowToastOptions): string {
  const message = options.message.trim();
  if (message === "") return "";
  const now = Date.now();
  if (lastShown && lastShown.message === message && lastShown.variant === options.variant && now - lastShown.at < TOAST_DEDUP_MS) {
    return currentToast()?.id ?? "";
  }
  lastShown = { message, variant: options.variant, at: now };
  // Success, warning and error toasts stay readable in the activity feed.
  if (options.variant !== "info" && !options.skipFeedMirror) {
    pushActivityFeedItem({
      variant: options.variant,
      message,
      action: options.action ? { label: options.action.label, callback: options.action.onClick } : null,
    });
  }
  clearTimers();
  currentAction = options.action?.onClick ?? null;
  const id = String(nextId++);
  const durationMs =
    options.durationMs ?? (options.variant === "error" ? TOAST_ERROR_DURATION_MS : TOAST_DEFAULT_DURATION_MS);
  toastStore.setState(
    [{ id, variant: options.variant, message, durationMs, exiting: false, actionLabel: options.action?.label, docked: options.docked }],
    true,
  );
  if (Number.isFinite(durationMs) && durationMs > 0) {
    timers.push(
      setTimeout(() => {
        const toast = currentToast();
        if (toast?.id !== id) return;
        toastStore.setState([{ ...toast, exiting: true }], true);
        timers.push(setTimeout(removeCurrent, TOAST_FADE_MS));
      }, Math.max(0, durationMs - TOAST_FADE_MS)),
    );
  }
  return id;
}

export function dismissToast(id?: string): void {
  if (id !== undefined && currentToast()?.id !== id) return;
  removeCurrent();
  lastShown = null;
}

export function runToastAction(id: string): void {
  if (currentToast()?.id === id) currentAction?.();
}

export const subscribeToasts = (listener: () => void) => toastStore.subscribe(listener);
export const getToastSnapshot = (): readonly ToastItem[] => toastStore.getState();

export const toast = {
  info: (message: string, durationMs?: number) => showToast({ variant: "info", message, durationMs }),
  success: (message: string) => showToast({ variant: "success", message }),
  warning: (message: string, durationMs?: number) => showToast({ variant: "warning", message, durationMs }),
  error: (message: string) => showToast({ variant: "error", message }),
  errorFromUnknown: (error: unknown) => showToast({ variant: "error", message: humanizeInvokeError(error) }),
  dismiss: (id?: string) => dismissToast(id),
};

// Hints after a transcription, as one toast: an error when any of them reports a failure.
export function pushTranscribeHintsToToast(hints: readonly string[]): string {
  const lines = hints.map((h) => h.trim()).filter((h) => h !== "");
  if (lines.length === 0) return "";
  const failed = lines.some((h) => h.includes("失败") || h.includes("错误"));
  return showToast({ variant: failed ? "error" : "warning", message: lines.join(" · ") });
}

export function pushTranscribeResultToast(summary: string, action?: ToastAction): string {
  return showToast({ variant: "success", message: summary, durationMs: TOAST_DEFAULT_DURATION_MS, action });
}

const TOAST_INSET_SCOPE = "toast-bottom-inset";

// The editor's 30 px status footer lifts the toast above it.
export function syncToastBottomInset(statusFooterVisible: boolean): void {
  const lift = statusFooterVisible ? "30px + 1rem" : "1.25rem";
  upsertCspScopeRules(TOAST_INSET_SCOPE, `:root { --kerno-toast-bottom: calc(env(safe-area-inset-bottom, 0px) + ${lift}); }`);
}

export function clearToastBottomInset(): void {
  removeCspScopeRules(TOAST_INSET_SCOPE);
}
