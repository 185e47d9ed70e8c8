import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./ipc/core";
import { App } from "./App";
import { loadBuildInfo } from "./services/startup/buildInfo";
import "./styles/app.css";

const ROOT_ID = "root";
const container = document.getElementById(ROOT_ID);
if (!container) throw new Error(`Missing root element with id "${ROOT_ID}"`);

createRoot(container).render(
  <StrictMode>
    <App buildInfo={loadBuildInfo()} />
  </StrictMode>,
);
