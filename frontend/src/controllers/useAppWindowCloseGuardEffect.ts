// Lets the close gate decide the main window's close request while the workspace is mounted; a kept
// draft on offer counts as unsaved edits there.
import { useEffect } from "react";
import { logDesktop } from "../services/log/desktopLog";
import {
  ensureAppWindowCloseGuardRegistered,
  setAppWindowCloseGuardBridge,
  type AppWindowCloseGuardBridge,
} from "../services/app/appWindowCloseGuard";
import { draftOnOffer } from "../services/editor/unsavedDraftStore";

export function withDraftOnOfferUnsaved(bridge: AppWindowCloseGuardBridge): AppWindowCloseGuardBridge {
  return {
    ...bridge,
    shouldBlockClose: () => draftOnOffer() !== null || bridge.shouldBlockClose(),
    onBlocked: () => {
      const offered = draftOnOffer();
      if (offered) void logDesktop("INFO", `[recovery] close held: kept draft on offer file=${offered}`);
      bridge.onBlocked();
    },
  };
}

export function useAppWindowCloseGuardEffect(bridge: AppWindowCloseGuardBridge): void {
  useEffect(() => {
    void ensureAppWindowCloseGuardRegistered();
    setAppWindowCloseGuardBridge(withDraftOnOfferUnsaved(bridge));
    return () => setAppWindowCloseGuardBridge(null);
  }, [bridge]);
}
