// A command sent while the page goes away (pagehide), without waiting for its answer. Under `kerno
// --serve` it is a keepalive request, which the browser finishes after the page is gone but only up
// to 64 KiB of body; in the window the shell takes the message whole.
import { detectRuntime, pageToken, windowIpcHandler } from "./runtime";

export const KEEPALIVE_BODY_LIMIT = 64 * 1024;

export type PageExitSend = "sent" | "too-large" | "unavailable";

export function invokeOnPageExit(cmd: string, args: Record<string, unknown>): PageExitSend {
  const body = JSON.stringify({ cmd, args });
  const runtime = detectRuntime();
  if (runtime === "window") {
    windowIpcHandler()!.postMessage(body).catch(() => undefined);
    return "sent";
  }
  if (runtime !== "serve") return "unavailable";
  if (new TextEncoder().encode(body).length > KEEPALIVE_BODY_LIMIT) return "too-large";
  const headers: Record<string, string> = { "content-type": "application/json" };
  const token = pageToken();
  if (token) headers["x-kerno-token"] = token;
  try {
    void fetch("/ipc", { method: "POST", headers, body, credentials: "omit", keepalive: true }).catch(() => undefined);
    return "sent";
  } catch {
    // The browser refused the keepalive request (its quota of pending bodies is used up).
    return "too-large";
  }
}
