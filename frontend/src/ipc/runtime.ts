// Where the page runs: inside the desktop window, in a browser on `kerno --serve`, or neither.
export type ShellRuntime = "window" | "serve" | "none";

export type WindowIpcHandler = { postMessage(message: string): Promise<unknown> };

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: WindowIpcHandler } };
  }
}

export function windowIpcHandler(): WindowIpcHandler | undefined {
  return window.webkit?.messageHandlers?.ipc;
}

export function detectRuntime(): ShellRuntime {
  const { protocol, hostname } = window.location;
  if (protocol === "kerno:" && windowIpcHandler() !== undefined) return "window";
  if (protocol === "http:" && hostname === "127.0.0.1") return "serve";
  return "none";
}

export function isShellRuntime(): boolean {
  return detectRuntime() !== "none";
}

// The per-launch token of `kerno --serve`, when the page URL carries it.
export function pageToken(): string | null {
  return new URLSearchParams(window.location.search).get("token");
}
