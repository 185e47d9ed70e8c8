// Guarded navigation: run an action now, or park it behind the unsaved-changes or transcription dialog.
import type { MutableRefObject } from "react";
import { decideNavigateGuard, type CloseGateIntent } from "./closeGateDecision";

export type ProceedAction = () => void | Promise<void>;

export type GateNavContext = {
  proceedRef: MutableRefObject<ProceedAction | null>;
  blockIntentRef: MutableRefObject<CloseGateIntent>;
  setCloseGateIntent: (intent: CloseGateIntent) => void;
  setCloseGateOpen: (open: boolean) => void;
  setTranscribeNavBlockOpen: (open: boolean) => void;
  isTranscribeBusy: () => boolean;
  hasUnsaved: () => boolean;
};

export function runNow(action: ProceedAction): void {
  Promise.resolve(action()).catch((error: unknown) => console.error("[closeGate] action failed", error));
}

export function openUnsavedGate(ctx: GateNavContext, action: ProceedAction | null, intent: CloseGateIntent = "navigate"): void {
  ctx.proceedRef.current = action;
  ctx.setCloseGateIntent(intent);
  ctx.setCloseGateOpen(true);
}

export function openTranscribeBlock(ctx: GateNavContext, action: ProceedAction, intent: CloseGateIntent = "navigate"): void {
  ctx.proceedRef.current = action;
  ctx.blockIntentRef.current = intent;
  ctx.setTranscribeNavBlockOpen(true);
}

export function navigateWithUnsavedOnly(ctx: GateNavContext, action: ProceedAction, intent: CloseGateIntent = "navigate"): void {
  if (ctx.hasUnsaved()) openUnsavedGate(ctx, action, intent);
  else runNow(action);
}

export function navigateWithGuards(ctx: GateNavContext, action: ProceedAction): void {
  switch (decideNavigateGuard(ctx.isTranscribeBusy(), ctx.hasUnsaved())) {
    case "transcribe-block":
      openTranscribeBlock(ctx, action);
      return;
    case "unsaved-block":
      openUnsavedGate(ctx, action);
      return;
    case "proceed":
      runNow(action);
  }
}

export function cancelTranscribeNavBlock(ctx: GateNavContext): void {
  ctx.setTranscribeNavBlockOpen(false);
  ctx.proceedRef.current = null;
  ctx.blockIntentRef.current = "navigate";
}
