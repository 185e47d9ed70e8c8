// Shared pieces of the browser benchmarks: percentiles, formatting, in-page probes of frames and
// main-thread blocking, and an optional CPU profile of one step (KERNO_BENCH_PROFILE=1).
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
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

// With KERNO_BENCH_PROFILE=1 the step runs under the DevTools CPU profiler and the functions with
// the most self time are printed; otherwise it just runs.
export async function profiledStep<T>(page: Page, label: string, step: () => Promise<T>): Promise<T> {
  if (process.env.KERNO_BENCH_PROFILE !== "1") return step();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  const result = await step();
  const { profile } = await cdp.send("Profiler.stop");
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
  return result;
}

// Names profile frames of the bundled front end by the source map beside the served bundle
// (KERNO_BENCH_ASSETS, else the build tree's frontend/dist/assets next to KERNO_BINARY).
function sourceMapLookup(): (f: { url: string; lineNumber: number; columnNumber: number; functionName: string }) => string | null {
  const dir = process.env.KERNO_BENCH_ASSETS ?? join(dirname(process.env.KERNO_BINARY ?? ""), "frontend/dist/assets");
  let consumer: SourceMapConsumer | null = null;
  try {
    const map = readdirSync(dir).find((n) => n.endsWith(".js.map"));
    if (map) consumer = new SourceMapConsumer(JSON.parse(readFileSync(join(dir, map), "utf8")));
  } catch {
    consumer = null;
  }
  return (f) => {
    if (!consumer || !/\/assets\/index-/.test(f.url)) return null;
    const at = consumer.originalPositionFor({ line: f.lineNumber + 1, column: f.columnNumber });
    if (!at.source) return null;
    return `${at.name ?? f.functionName ?? "(anonymous)"} ${at.source.replace(/^(\.\.\/)+/, "")}:${at.line}`;
  };
}
