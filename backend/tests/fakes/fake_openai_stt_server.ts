// A fake OpenAI-compatible speech-to-text service on 127.0.0.1 for the browser tests: GET
// /v1/models answers the probe, POST /v1/audio/transcriptions answers the verbose form with
// fixed segments. Requests with another bearer key get 401; every request is recorded.
import { createServer, type IncomingMessage } from "node:http";
import type { AddressInfo } from "node:net";

export type FakeOpenAiSttRequest = { method: string; path: string; authorization: string; contentType: string; body: string };

export type FakeOpenAiStt = {
  origin: string;
  requests: FakeOpenAiSttRequest[];
  stop(): Promise<void>;
};

export type FakeOpenAiSttSegment = { start: number; end: number; text: string };

function readBody(request: IncomingMessage): Promise<string> {
  return new Promise((resolveBody, reject) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => resolveBody(Buffer.concat(chunks).toString("latin1")));
    request.on("error", reject);
  });
}

export async function startFakeOpenAiStt(options: { apiKey: string; segments: FakeOpenAiSttSegment[] }): Promise<FakeOpenAiStt> {
  const requests: FakeOpenAiSttRequest[] = [];
  const server = createServer(async (request, response) => {
    const body = await readBody(request);
    const path = (request.url ?? "/").split("?")[0];
    const authorization = request.headers.authorization ?? "";
    requests.push({ method: request.method ?? "", path, authorization, contentType: request.headers["content-type"] ?? "", body });
    const json = (status: number, value: unknown) => {
      response.writeHead(status, { "content-type": "application/json" });
      response.end(JSON.stringify(value));
    };
    if (authorization !== `Bearer ${options.apiKey}`) return json(401, { error: { message: "Incorrect API key provided", type: "invalid_request_error" } });
    if (request.method === "GET" && path === "/v1/models") return json(200, { object: "list", data: [{ id: "whisper-1", object: "model" }] });
    if (request.method === "POST" && path === "/v1/audio/transcriptions") {
      const segments = options.segments.map((s, id) => ({ id, seek: 0, ...s }));
      const end = options.segments.at(-1)?.end ?? 0;
      return json(200, { task: "transcribe", language: "chinese", duration: end, text: options.segments.map((s) => s.text).join(""), segments });
    }
    return json(404, { error: { message: "not found" } });
  });
  server.listen(0, "127.0.0.1");
  await new Promise<void>((resolveListen) => server.once("listening", () => resolveListen()));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    stop: () => new Promise<void>((resolveClose) => server.close(() => resolveClose())),
  };
}
