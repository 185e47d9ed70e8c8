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

const TOKEN_QUERY = "token";
// This tab's copy of the token: it survives a reload, and no other site or tab sees it.
const TOKEN_STORAGE_KEY = "kerno.serve-token.v1";

function storedToken(): string | null {
  try {
    return window.sessionStorage.getItem(TOKEN_STORAGE_KEY);
  } catch {
    return null;
  }
}

function storeToken(token: string): void {
  try {
    window.sessionStorage.setItem(TOKEN_STORAGE_KEY, token);
  } catch {
    // Without storage the token lives as long as the address keeps it.
  }
}

// The per-launch token of `kerno --serve`: the one in the page address when it has one
// (kept for later), otherwise the one this tab was opened with.
export function pageToken(): string | null {
  const fromAddress = new URLSearchParams(window.location.search).get(TOKEN_QUERY);
  if (fromAddress === null) return storedToken();
  storeToken(fromAddress);
  return fromAddress;
}

// Keeps the token and takes it out of the address bar (and so out of history, bookmarks
// and screenshots); a reload then runs on the kept copy.
export function hideTokenFromAddress(): void {
  const url = new URL(window.location.href);
  if (!url.searchParams.has(TOKEN_QUERY)) return;
  pageToken();
  url.searchParams.delete(TOKEN_QUERY);
  window.history.replaceState(window.history.state, "", `${url.pathname}${url.search}${url.hash}`);
}

// `path` with the token as its query, for requests that cannot carry a header
// (the event stream, media elements).
export function withTokenQuery(path: string): string {
  const token = pageToken();
  if (token === null) return path;
  return `${path}${path.includes("?") ? "&" : "?"}${TOKEN_QUERY}=${encodeURIComponent(token)}`;
}
