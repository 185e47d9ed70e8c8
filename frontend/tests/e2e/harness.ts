// Starts `kerno --serve` on a fresh data folder and a headless Debian Chromium for browser tests.
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { chromium, type BrowserContext } from "playwright-core";

export const FRONTEND_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const REPO_DIR = resolve(FRONTEND_DIR, "..");
// Screenshots for review.
export const ARTIFACTS_DIR = join(REPO_DIR, "test-artifacts");

export type KernoServe = {
  url: string; // as printed: http://127.0.0.1:PORT/?token=...
  origin: string;
  token: string;
  dataRoot: string;
  stop(): Promise<void>;
};

const ENGINE_PORT = 8741;

function portBindable(port: number): Promise<boolean> {
  return new Promise((resolveBind) => {
    const probe = createServer();
    probe.once("error", () => resolveBind(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => resolveBind(true)));
  });
}

// An engine left behind by an earlier run may hold the port for a moment after the lock passes.
async function waitForEnginePortFree(timeoutMs: number): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await portBindable(ENGINE_PORT))) {
    if (Date.now() > end) throw new Error(`127.0.0.1:${ENGINE_PORT} stayed in use for ${timeoutMs} ms`);
    await new Promise((resolveWait) => setTimeout(resolveWait, 250));
  }
}

// `manageEngine`: the program starts and supervises the real engine on 127.0.0.1:8741 (callers
// hold the machine-wide port lock); otherwise no engine is managed. `freshModels`: the model
// pack is left for the page's start-up overlay to copy. `commandsFirst`: commands run headless
// on the fresh data folder before the server starts (stored preferences of an earlier version).
// `sharedDataOf`: a second server on the data folder of a running one, which keeps the folder.
export async function startKernoServe(
  options: {
    manageEngine?: boolean;
    freshModels?: boolean;
    env?: Record<string, string>;
    commandsFirst?: [string, Record<string, unknown>][];
    sharedDataOf?: KernoServe;
  } = {},
): Promise<KernoServe> {
  const binary = process.env.KERNO_BINARY ?? resolve(FRONTEND_DIR, "../build/kerno");
  const shared = options.sharedDataOf;
  const dataHome = shared ? dirname(shared.dataRoot) : await mkdtemp(join(tmpdir(), "kerno-e2e-data-"));
  const env = { ...process.env, XDG_DATA_HOME: dataHome, KERNO_SKIP_BUNDLED_ASR: "1" };
  const run = (cmd: string, args: Record<string, unknown>) => promisify(execFile)(binary, ["--invoke", cmd, JSON.stringify(args)], { env });
  // The shipped model pack is copied first, so the page's start-up seed finds it done and
  // does not ask for an engine restart.
  if (!options.freshModels && !shared) await run("seed_bundled_asr_models_if_needed", {});
  for (const [cmd, args] of options.commandsFirst ?? []) await run(cmd, args);
  const serveEnv: NodeJS.ProcessEnv = { ...env, ...options.env };
  if (options.manageEngine) {
    delete serveEnv.KERNO_SKIP_BUNDLED_ASR;
    await waitForEnginePortFree(30_000);
  }
  // setpriv sets a parent-death signal before it runs the program: a server this test process
  // never stopped (a failed set-up, a killed worker) ends with it, and its engine with the server.
  const child = spawn("/usr/bin/setpriv", ["--pdeathsig", "KILL", "--", binary, "--serve", "--port", "0"], {
    env: serveEnv,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => {
    stderr = (stderr + chunk).slice(-8000);
  });
  const exited = once(child, "exit");

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      const forced = setTimeout(() => child.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(forced);
    }
    if (!shared) await rm(dataHome, { recursive: true, force: true });
  };

  // The rest of stdout keeps draining through the same reader.
  const lines = createInterface({ input: child.stdout });
  const firstLine = await new Promise<string>((resolveLine, reject) => {
    lines.once("line", resolveLine);
    child.once("error", reject);
    child.once("exit", (code, signal) =>
      reject(new Error(`${binary} --serve exited (${code ?? signal}) before printing its URL\n${stderr}`)),
    );
  }).catch(async (error: unknown) => {
    await stop();
    throw error;
  });

  const match = /^http:\/\/127\.0\.0\.1:(\d+)\/\?token=(\S+)$/.exec(firstLine.trim());
  if (!match) {
    await stop();
    throw new Error(`unexpected first line from ${binary} --serve: ${JSON.stringify(firstLine)}`);
  }
  return {
    url: firstLine.trim(),
    origin: `http://127.0.0.1:${match[1]}`,
    token: decodeURIComponent(match[2]),
    dataRoot: join(dataHome, "studio.halvenmoor.kerno"),
    stop,
  };
}

const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export async function launchChromium(): Promise<{ context: BrowserContext; close(): Promise<void> }> {
  const userDataDir = await mkdtemp(join(tmpdir(), "kerno-e2e-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

// What answers on the engine port: nothing, something that is not this system's engine, this
// system's engine, or this system's engine ready to transcribe.
export type EngineHealth = "silent" | "foreign" | "kerno-asr" | "ready";

export async function engineHealth(): Promise<EngineHealth> {
  let response: Response;
  try {
    response = await fetch(`http://127.0.0.1:${ENGINE_PORT}/health`, { signal: AbortSignal.timeout(2_000) });
  } catch {
    return "silent";
  }
  try {
    const body = (await response.json()) as { service?: string; ready_for_transcribe?: boolean };
    if (body.service !== "kerno-asr") return "foreign";
    return body.ready_for_transcribe === true ? "ready" : "kerno-asr";
  } catch {
    return "foreign";
  }
}

// Until the engine port answers as `wanted` says.
export async function waitForEngine(wanted: (health: EngineHealth) => boolean, timeoutMs = 60_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  for (let health = await engineHealth(); !wanted(health); health = await engineHealth()) {
    if (Date.now() > end) throw new Error(`the engine on 127.0.0.1:${ENGINE_PORT} answered "${health}" for ${timeoutMs} ms`);
    await new Promise((resolveWait) => setTimeout(resolveWait, 500));
  }
}

// Until the engine on 127.0.0.1:8741 is this system's and ready to transcribe.
export const waitForEngineReady = (timeoutMs = 60_000) => waitForEngine((health) => health === "ready", timeoutMs);
