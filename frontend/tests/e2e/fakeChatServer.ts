// A fake local chat server for browser tests: an Ollama-style model list on "/api/tags" and an
// OpenAI-compatible "/v1/chat/completions" on 127.0.0.1. Stage-B prompts are answered with a
// punctuation fix for every segment; anything else (the probe's ping) with a short reply. A test
// can hold the next model list open to keep a detection of the page under way.
import { createServer, type IncomingMessage, type Server } from "node:http";

export const OLLAMA_PORT = 11434;

export type FakeChatServer = {
  baseUrl: string;
  requests: { method: string; path: string; body: string }[];
  // Holds the next "/api/tags" answer until `release`; `held` resolves once that request arrived.
  holdNextModelList(): { held: Promise<void>; release(): void };
  stop(): Promise<void>;
};

type Hold = { arrived(): void; released: Promise<void> };

const readBody = (req: IncomingMessage) =>
  new Promise<string>((resolve) => {
    let body = "";
    req.setEncoding("utf8").on("data", (chunk: string) => (body += chunk)).on("end", () => resolve(body));
  });

// "- uid=u1 [0.000,1.500] 第一句" lines of the stage-B prompt.
function stageBAnswer(prompt: string): string {
  const ops = [...prompt.matchAll(/^- uid=(\S+) \[[^\]]*\] (.*)$/gm)].map(([, uid, text]) => ({
    op: "update_text",
    uid,
    text: `${text}。`,
    evidence: { type: "punctuation", ref: "补标点" },
  }));
  return JSON.stringify({ ops });
}

const chatReply = (content: string) => JSON.stringify({ choices: [{ index: 0, message: { role: "assistant", content }, finish_reason: "stop" }] });

export async function startFakeChatServer(models: readonly string[]): Promise<FakeChatServer> {
  const requests: FakeChatServer["requests"] = [];
  let hold: Hold | null = null;
  const server: Server = createServer((req, res) => {
    void readBody(req).then(async (body) => {
      const path = req.url ?? "/";
      requests.push({ method: req.method ?? "", path, body });
      res.setHeader("Content-Type", "application/json");
      if (req.method === "GET" && path === "/api/tags") {
        const held = hold;
        hold = null;
        if (held) {
          held.arrived();
          await held.released;
          res.setHeader("Connection", "close");
        }
        return res.end(JSON.stringify({ models: models.map((name) => ({ name })) }));
      }
      if (req.method === "GET" && path === "/v1/models") return res.end(JSON.stringify({ data: models.map((id) => ({ id })) }));
      if (req.method === "POST" && path === "/v1/chat/completions") {
        const messages = (JSON.parse(body) as { messages: { role: string; content: string }[] }).messages;
        const user = messages.find((m) => m.role === "user")?.content ?? "";
        return res.end(chatReply(user.includes("输入语段：") ? stageBAnswer(user) : "pong"));
      }
      res.statusCode = 404;
      res.end("{}");
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", (error) => reject(new Error(`127.0.0.1:${OLLAMA_PORT} is in use; the fake chat server needs it (${String(error)})`)));
    server.listen(OLLAMA_PORT, "127.0.0.1", resolve);
  });
  return {
    baseUrl: `http://127.0.0.1:${OLLAMA_PORT}/v1`,
    requests,
    holdNextModelList: () => {
      let arrived = () => {};
      let release = () => {};
      const held = new Promise<void>((resolve) => (arrived = resolve));
      hold = { arrived, released: new Promise<void>((resolve) => (release = resolve)) };
      return { held, release };
    },
    stop: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
