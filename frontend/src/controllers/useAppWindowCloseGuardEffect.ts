// Lets the close gate decide the main window's close request while the workspace is mounted.
import { useEffect } from "react";
import {
  ensureAppWindowCloseGuardRegistered,
  setAppWindowCloseGuardBridge,
  type AppWindowCloseGuardBridge,
} from "../services/app/appWindowCloseGuard";

export function useAppWindowCloseGuardEffect(bridge: AppWindowCloseGuardBridge): void {
  useEffect(() => {
    void ensureAppWindowCloseGuardRegistered();
    setAppWindowCloseGuardBridge(bridge);
    return () => setAppWindowCloseGuardBridge(null);
  }, [bridge]);
}
