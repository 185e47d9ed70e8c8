import { invoke } from "./core";
import { orNull } from "./wire";

export type LoopbackResponse = { status: number; body: unknown };

export type LoopbackRequest = {
  path: string;
  method?: string | null;
  body?: unknown;
  port?: number | null;
  timeoutMs?: number | null;
};

// A request to the local engine through the backend, which adds the per-launch token.
export async function asrLoopbackRequest(request: LoopbackRequest): Promise<LoopbackResponse> {
  return invoke<LoopbackResponse>("asr_loopback_request", {
    path: request.path,
    method: orNull(request.method),
    body: orNull(request.body),
    port: orNull(request.port),
    timeoutMs: orNull(request.timeoutMs),
  });
}
