import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./ipc/core";
import { App } from "./App";
import { initOfficeShellTheme } from "./services/theme/officeTheme";
import { initUiDisplayScale } from "./services/theme/uiDisplayScale";
import { loadBuildInfo } from "./services/startup/buildInfo";
import { bootstrapCspStyleNonce } from "./utils/cspNonceStyleRegistry";
import "./styles/theme.css";
import "./styles/components.css";
import "./styles/app.css";

const ROOT_ID = "root";
const LATE_NONCE_WAIT_MS = 10_000;

async function start(): Promise<void> {
  const container = document.getElementById(ROOT_ID);
  if (!container) throw new Error(`Missing root element with id "${ROOT_ID}"`);
  // Theme and scale first: their variables may wait for the nonce as pending scopes.
  initOfficeShellTheme();
  initUiDisplayScale();
  if (!(await bootstrapCspStyleNonce())) {
    console.warn("[csp] style nonce unavailable after bootstrap wait; layout fallbacks may apply");
    void bootstrapCspStyleNonce(LATE_NONCE_WAIT_MS);
  }
  createRoot(container).render(
    <StrictMode>
      <App buildInfo={loadBuildInfo()} />
    </StrictMode>,
  );
}

void start();
