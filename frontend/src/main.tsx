import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./ipc/core";
import { App } from "./App";
import { AppErrorBoundary } from "./components/app/AppErrorBoundary";
import { detectRuntime, hideTokenFromAddress, isShellRuntime } from "./ipc/runtime";
import { ensureAppWindowCloseGuardRegistered } from "./services/app/appWindowCloseGuard";
import { installSegmentProbeDevTools } from "./services/waveform/segmentProbeDevTools";
import { installWaveformScrollProfileConsole } from "./services/waveform/viewport/waveformScrollProfile";
import { installWaveformZoomProfileConsole } from "./services/waveform/viewport/waveformZoomProfile";
import { capturePageStart } from "./services/startup/pageStart";
import { logReleaseFrontendProbe, logRuntimeParityBootstrap } from "./services/startup/runtimeParity";
import { bootstrapShellCapabilities } from "./services/startup/shellCapabilities";
import { initOfficeShellTheme } from "./services/theme/officeTheme";
import { initUiDisplayScale } from "./services/theme/uiDisplayScale";
import { bootstrapCspStyleNonce } from "./utils/cspNonceStyleRegistry";
import "./styles/theme.css";
import "./styles/components.css";
import "./styles/app.css";
import "./styles/imports.css";
import "./styles/activity.css";
import "./styles/libraryLocation.css";
import "./styles/library.css";
import "./styles/welcomeSearch.css";
import "./styles/localAsr.css";
import "./styles/delivery.css";
import "./styles/onlineStt.css";
import "./styles/transcribe.css";

const ROOT_ID = "root";
const LATE_NONCE_WAIT_MS = 10_000;

async function start(): Promise<void> {
  if (detectRuntime() === "serve") hideTokenFromAddress();
  capturePageStart();
  initOfficeShellTheme();
  initUiDisplayScale();
  installWaveformZoomProfileConsole();
  installWaveformScrollProfileConsole();
  installSegmentProbeDevTools();
  void ensureAppWindowCloseGuardRegistered();
  const container = document.getElementById(ROOT_ID);
  if (!container) throw new Error(`Missing root element with id "${ROOT_ID}"`);
  if (isShellRuntime()) {
    if (!(await bootstrapCspStyleNonce())) {
      console.warn("[csp] style nonce unavailable after bootstrap wait; layout fallbacks may apply");
      void bootstrapCspStyleNonce(LATE_NONCE_WAIT_MS);
    }
    logReleaseFrontendProbe();
    await bootstrapShellCapabilities();
    await logRuntimeParityBootstrap();
  }
  createRoot(container).render(
    <StrictMode>
      <AppErrorBoundary>
        <App />
      </AppErrorBoundary>
    </StrictMode>,
  );
}

void start();
