// The front end's one way to the local engine: a fetch-shaped call carried by the backend's
// loopback proxy (which adds the per-launch token), with a time-out chosen by path.
import { asrBaseUrl, DEFAULT_ASR_BASE_URL } from "../../config/env";
import { asrLoopbackRequest } from "../../ipc/asrLoopbackApi";
import { shellCommandErrorMessage } from "../../ipc/commandError";
import { isShellRuntime } from "../../ipc/runtime";
import { readShellManagesBundledSidecarSync } from "../startup/shellCapabilities";

export type LoopbackFetchInit = {
  method?: string;
  body?: unknown;
  signal?: AbortSignal | null;
  loopbackTimeoutMs?: number;
};

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "::1", "[::1]"]);
const DEFAULT_ENGINE_PORT = 8741;
// Statuses whose response may not carry a body.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

const PACKAGED_COMMAND_HINT = "请完全退出应用后重新打开；若仍出现此错误，请重新安装最新版本。";
const DEVELOPER_COMMAND_HINT = "请重启开发版应用（重新编译并启动），使其加载当前的命令表。";

function loopbackBaseUrl(base: string): URL | null {
  try {
    const url = new URL(base);
    return url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname) ? url : null;
  } catch {
    return null;
  }
}

export function defaultLoopbackTimeoutMs(method: string, path: string): number {
  const verb = method.toUpperCase();
  if (verb === "POST" && path.includes("/v1/models/prepare")) return 900_000;
  if (verb === "GET") {
    const short = path === "/health" || path === "/" || path.includes("/prepare-status") || path.includes("/transcribe/status");
    return short ? 8_000 : 15_000;
  }
  return 60_000;
}

export function loopbackPort(base: string): number {
  const url = loopbackBaseUrl(base);
  const port = url && url.port !== "" ? Number(url.port) : NaN;
  return Number.isInteger(port) && port > 0 ? port : DEFAULT_ENGINE_PORT;
}

function requestBody(body: unknown): unknown {
  if (body === undefined || body === null) return null;
  if (typeof body === "string") return JSON.parse(body) as unknown;
  throw new Error("loopbackFetch only supports string JSON bodies");
}

function timeoutError(): Error {
  return new DOMException("The operation timed out.", "TimeoutError");
}

function abortError(): Error {
  return new DOMException("Aborted", "AbortError");
}

// A missing or stale proxy command means the program is older than its front end.
function proxyFailure(error: unknown): Error {
  let message = error instanceof Error ? error.message : shellCommandErrorMessage(error);
  if (/asr_loopback_request/i.test(message) && /not found|unknown command|invalid args/i.test(message)) {
    message += `。${readShellManagesBundledSidecarSync() ? PACKAGED_COMMAND_HINT : DEVELOPER_COMMAND_HINT}`;
  }
  return new Error(message, { cause: error });
}

// Waits for the proxy, the time-out or the abort signal, whichever comes first; neither of the
// last two stops the command, which ends by its own time-out.
function raceProxy<T>(answer: Promise<T>, timeoutMs: number, signal: AbortSignal | null | undefined): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => settle(() => reject(timeoutError())), timeoutMs);
    const onAbort = () => settle(() => reject(abortError()));
    let done = false;
    function settle(finish: () => void) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
      finish();
    }
    if (signal?.aborted) onAbort();
    else signal?.addEventListener("abort", onAbort);
    answer.then(
      (value) => settle(() => resolve(value)),
      (error: unknown) => settle(() => reject(proxyFailure(error))),
    );
  });
}

export async function loopbackFetch(url: string, init: LoopbackFetchInit = {}, base: string = asrBaseUrl): Promise<Response> {
  if (!isShellRuntime() || loopbackBaseUrl(base) === null) {
    return fetch(url, { method: init.method, body: init.body as BodyInit | undefined, signal: init.signal ?? undefined });
  }
  const target = new URL(url, DEFAULT_ASR_BASE_URL);
  const path = `${target.pathname}${target.search}`;
  const method = (init.method ?? "GET").toUpperCase();
  const timeoutMs = init.loopbackTimeoutMs ?? defaultLoopbackTimeoutMs(method, path);
  const body = requestBody(init.body);
  const answer = asrLoopbackRequest({ path, method, body, port: loopbackPort(base), timeoutMs });
  const { status, body: answerBody } = await raceProxy(answer, timeoutMs, init.signal);
  const text = NULL_BODY_STATUSES.has(status) ? null : JSON.stringify(answerBody ?? null);
  return new Response(text, { status, headers: { "content-type": "application/json" } });
}

// An abort signal that fires after `ms`; `clear` stops the timer.
export function abortAfter(ms: number): { signal: AbortSignal; clear: () => void } {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  return { signal: controller.signal, clear: () => clearTimeout(timer) };
}

// GET `{base}{path}` with an abort after `ms`: status and parsed body (null when unparsable).
export async function loopbackGetJson(path: string, ms: number, base: string = asrBaseUrl): Promise<{ status: number; json: unknown }> {
  const { signal, clear } = abortAfter(ms);
  try {
    const response = await loopbackFetch(`${base}${path}`, { signal }, base);
    const json: unknown = await response.json().catch(() => null);
    return { status: response.status, json };
  } finally {
    clear();
  }
}
