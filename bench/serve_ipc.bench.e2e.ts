// A long file's "load_file" answer through headless Chromium against the same answer fetched by a
// plain HTTP client that asks for no compression, alternately, from the same `kerno --serve`. The
// page's figure is read twice: until the browser has the whole answer (Resource Timing's
// responseEnd) and until the page has it as text.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { Agent, request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "vitest";
import { launchChromium, startKernoServe } from "../frontend/tests/e2e/harness";
import { srtOf } from "../frontend/tests/e2e/srtFixture";
import { invokeInPage, openWorkspacePage } from "../frontend/tests/e2e/workspacePage";
import { median, medianAndRange } from "./pageBenchSupport";

const SEGMENTS = 5000;
const PAIRS = 15;


// One /ipc post by Node's HTTP client on a kept-alive connection, without Accept-Encoding; the
// time until the whole answer has arrived and its size.
function plainPost(origin: string, token: string, body: string, agent: Agent): Promise<{ ms: number; bytes: number }> {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const req = request(
      `${origin}/ipc`,
      { method: "POST", agent, headers: { "content-type": "application/json", "x-kerno-token": token } },
      (res) => {
        let bytes = 0;
        res.on("data", (chunk: Buffer) => (bytes += chunk.length));
        res.on("end", () => (res.statusCode === 200 ? resolve({ ms: performance.now() - t0, bytes }) : reject(new Error(`status ${res.statusCode}`))));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

test("serve: load_file of 5,000 segments through Chromium", { timeout: 600_000 }, async () => {
  const workDir = await mkdtemp(join(tmpdir(), "kerno-bench-ipc-"));
  const kerno = await startKernoServe();
  const browser = await launchChromium();
  const agent = new Agent({ keepAlive: true, maxSockets: 1 });
  try {
    const page = await openWorkspacePage(browser.context, kerno.url, []);
    const path = join(workDir, "五千语段.srt");
    await writeFile(path, srtOf(Array.from({ length: SEGMENTS }, (_, i) => `这是第${i + 1}条语段的正文，用来衡量桥接应答的速度。`), 2));
    const project = await invokeInPage<{ files: { id: string }[] }>(page, "create_project_from_text", { name: "基准", srcPath: path });
    const body = JSON.stringify({ cmd: "load_file", args: { fileId: project.files[0].id } });

    // In the page: fetch as the bridge does (Chromium adds its Accept-Encoding), read the whole answer.
    const inChromium = () =>
      page.evaluate(
        async ([payload, token]) => {
          performance.clearResourceTimings();
          const t0 = performance.now();
          const res = await fetch("/ipc", { method: "POST", headers: { "content-type": "application/json", "x-kerno-token": token }, body: payload });
          const text = await res.text();
          const ms = performance.now() - t0;
          if (!res.ok) throw new Error(`status ${res.status}`);
          const timing = performance.getEntriesByType("resource").at(-1) as PerformanceResourceTiming;
          return { ms, receivedMs: timing.responseEnd - t0, bytes: text.length, encoding: res.headers.get("content-encoding") ?? "none" };
        },
        [body, kerno.token] as const,
      );
    // Both connections are opened and warmed before timing.
    await plainPost(kerno.origin, kerno.token, body, agent);
    const first = await inChromium();
    const anchor: number[] = [];
    const received: number[] = [];
    const program: number[] = [];
    let bytes = 0;
    for (let i = 0; i < PAIRS; i += 1) {
      const plain = await plainPost(kerno.origin, kerno.token, body, agent);
      anchor.push(plain.ms);
      bytes = plain.bytes;
      const browserRun = await inChromium();
      received.push(browserRun.receivedMs);
      program.push(browserRun.ms);
    }
    const a = median(anchor);
    const r = median(received);
    const p = median(program);
    console.log(`load_file of ${SEGMENTS} segments over /ipc (${(bytes / 1024).toFixed(0)} KiB answer, content-encoding ${first.encoding}), ${PAIRS} pairs`);
    console.log(`  anchor (Node http, no Accept-Encoding): ${medianAndRange(anchor)}`);
    console.log(`  program, whole answer in the browser (responseEnd): ${medianAndRange(received)}, ratio ${(r / a).toFixed(2)}`);
    console.log(`  program, answer read as text in the page: ${medianAndRange(program)}, ratio ${(p / a).toFixed(2)}`);
  } finally {
    agent.destroy();
    await browser.close();
    await kerno.stop();
    await rm(workDir, { recursive: true, force: true });
  }
});
