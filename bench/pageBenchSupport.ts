// Shared pieces of the browser benchmarks: percentiles, formatting, in-page probes of frames and
// main-thread blocking, and an optional CPU profile of one step (KERNO_BENCH_PROFILE=1).
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { CDPSession, Page } from "playwright-core";
import { SourceMapConsumer } from "source-map-js";

export const percentile = (values: readonly number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
};
export const ms = (v: number) => `${v.toFixed(1)} ms`;
export const median = (values: readonly number[]) => percentile(values, 50);
// "median M ms (A to B ms)": the median of the runs and their range.
export const medianAndRange = (values: readonly number[]) =>
  `median ${ms(median(values))} (${Math.min(...values).toFixed(1)} to ${ms(Math.max(...values))})`;

type ProbeWindow = { __stopBlockingProbes?: () => { longestBlockMs: number; longestFrameMs: number; frames: number } };

const PROBES = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "blocking_probes_page.js"), "utf8");

// Starts the two probes of `blocking_probes_page.js` in the page.
export async function startBlockingProbes(page: Page): Promise<void> {
  await page.evaluate(`${PROBES}\nwindow.__stopBlockingProbes = startBlockingProbes();`);
}

export function stopBlockingProbes(page: Page): Promise<{ longestBlockMs: number; longestFrameMs: number; frames: number }> {
  return page.evaluate(() => (window as unknown as ProbeWindow).__stopBlockingProbes!());
}

// With KERNO_BENCH_PROFILE=1 the step runs under the DevTools CPU profiler and the timeline: the
// functions with the most self time are printed, and each main-thread task over one frame with the
// events it ran (key events, timers, animation frames, style, layout, paint); otherwise it just runs.
export async function profiledStep<T>(page: Page, label: string, step: () => Promise<T>): Promise<T> {
  if (process.env.KERNO_BENCH_PROFILE !== "1") return step();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  const trace = await startMainThreadTrace(cdp);
  const result = await step();
  const { profile } = await cdp.send("Profiler.stop");
  const tasks = await trace();
  await cdp.detach();
  const original = sourceMapLookup();
  const self = new Map<string, number>();
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const deltas = profile.timeDeltas ?? [];
  (profile.samples ?? []).forEach((id, i) => {
    const node = nodes.get(id)!;
    const f = node.callFrame;
    const key = original(f) ?? `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (deltas[i] ?? 0) / 1000);
  });
  const top = [...self].filter(([k]) => !k.startsWith("(idle)") && !k.startsWith("(program)")).sort((a, b) => b[1] - a[1]).slice(0, 20);
  console.log(`  profile of ${label}: self time by function`);
  for (const [k, v] of top) console.log(`    ${ms(v).padStart(10)}  ${k}`);
  console.log(`  tasks of the page's main thread over one frame (16.7 ms) in ${label}, with what ran in them:`);
  for (const t of tasks) console.log(`    ${ms(t.ms).padStart(10)}  ${t.parts.join(" | ")}`);
  return result;
}

type TraceEvent = { name: string; ph: string; pid: number; tid: number; ts: number; dur?: number; args?: { name?: string; data?: { type?: string; functionName?: string; url?: string; lineNumber?: number } } };
// What a long task did: events of the timeline that take 0.5 ms or more, in order.
const TASK_PARTS = new Set(["EventDispatch", "TimerFire", "FireAnimationFrame", "FunctionCall", "RunMicrotasks", "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "HitTest", "MinorGC", "MajorGC"]);

// Records the page's timeline; the returned function stops and gives the main thread's tasks over
// one frame.
async function startMainThreadTrace(cdp: CDPSession): Promise<() => Promise<{ ms: number; parts: string[] }[]>> {
  const events: TraceEvent[] = [];
  cdp.on("Tracing.dataCollected", (d: { value: TraceEvent[] }) => void events.push(...d.value));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline", transferMode: "ReportEvents" });
  return async () => {
    const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
    await cdp.send("Tracing.end");
    await complete;
    const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
    if (!main) return [];
    const spans = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === "X" && (e.dur ?? 0) >= 500);
    return spans
      .filter((e) => e.name === "RunTask" && e.dur! > 16_700)
      .sort((a, b) => a.ts - b.ts)
      .map((task) => ({
        ms: task.dur! / 1000,
        parts: spans
          .filter((e) => TASK_PARTS.has(e.name) && e.ts >= task.ts && e.ts + e.dur! <= task.ts + task.dur!)
          .map((e) => {
            const d = e.args?.data;
            const what = d?.type ? `(${d.type})` : d?.functionName ? `[${d.functionName} ${(d.url ?? "").split("/").pop()}:${d.lineNumber}]` : "";
            return `${e.name}${what} ${(e.dur! / 1000).toFixed(1)}`;
          }),
      }));
  };
}

// Names profile frames of the bundled front end by the source maps beside the served bundle
// (KERNO_BENCH_ASSETS, else the build tree's frontend/dist/assets next to KERNO_BINARY): the entry
// script's and every lazily loaded chunk's (the editor's code is in its own chunk).
function sourceMapLookup(): (f: { url: string; lineNumber: number; columnNumber: number; functionName: string }) => string | null {
  const dir = process.env.KERNO_BENCH_ASSETS ?? join(dirname(process.env.KERNO_BINARY ?? ""), "frontend/dist/assets");
  const consumers = new Map<string, SourceMapConsumer>();
  try {
    for (const map of readdirSync(dir).filter((n) => n.endsWith(".js.map"))) consumers.set(map.slice(0, -".map".length), new SourceMapConsumer(JSON.parse(readFileSync(join(dir, map), "utf8"))));
  } catch {
    consumers.clear();
  }
  return (f) => {
    const consumer = consumers.get(f.url.split("/").pop() ?? "");
    // A frame the profiler has no position for (line -1) is named by the profile alone.
    if (!consumer || f.lineNumber < 0) return null;
    const at = consumer.originalPositionFor({ line: f.lineNumber + 1, column: f.columnNumber });
    if (!at.source) return null;
    return `${at.name ?? f.functionName ?? "(anonymous)"} ${at.source.replace(/^(\.\.\/)+/, "")}:${at.line}`;
  };
}
