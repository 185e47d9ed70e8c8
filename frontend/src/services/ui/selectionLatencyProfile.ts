// The selection latency profiler, a developer tool: while switched on (developer storage key) it
// times the phases of one selection (from the press or key to the first paint) and writes one line
// per selection to the console and the desktop log. It never changes behaviour.
import { logDesktop } from "../log/desktopLog";
import { readStorage } from "../../utils/safeStorage";

export const SELECTION_LATENCY_PROFILE_KEY = "kerno.dev.selectionLatencyProfile";

type Run = { label: string; startMs: number; firstPaintMs: number | null; phases: Map<string, number> };

let enabled: boolean | null = null;
let run: Run | null = null;
let flushQueued = false;

export function isSelectionLatencyProfileEnabled(): boolean {
  enabled ??= readStorage(SELECTION_LATENCY_PROFILE_KEY) === "1";
  return enabled;
}

export const selectionProfileIsActive = (): boolean => isSelectionLatencyProfileEnabled() && run !== null;

export function selectionProfileBegin(label: string): void {
  if (!isSelectionLatencyProfileEnabled()) return;
  run = { label, startMs: performance.now(), firstPaintMs: null, phases: new Map() };
}

export function selectionProfileAdd(phase: string, ms: number): void {
  if (!run) return;
  run.phases.set(phase, (run.phases.get(phase) ?? 0) + ms);
}

export function selectionProfileTime<T>(phase: string, operation: () => T): T {
  if (!run) return operation();
  const t0 = performance.now();
  try {
    return operation();
  } finally {
    selectionProfileAdd(phase, performance.now() - t0);
  }
}

export function selectionProfileMarkFirstPaint(): void {
  if (run && run.firstPaintMs === null) run.firstPaintMs = performance.now() - run.startMs;
}

export function selectionProfileFlush(): string | null {
  const r = run;
  run = null;
  if (!r) return null;
  const phases = [...r.phases].map(([k, v]) => `${k}=${v.toFixed(2)}ms`).join(" ");
  const line = `[sel-profile] ${r.label} total=${(performance.now() - r.startMs).toFixed(1)}ms firstPaint=${r.firstPaintMs === null ? "-" : `${r.firstPaintMs.toFixed(1)}ms`}${phases ? ` ${phases}` : ""}`;
  console.info(line);
  void logDesktop("INFO", line);
  return line;
}

// After the next two frames (the selection's paint), one line.
export function selectionProfileScheduleFlush(_origin: "waveform" | "list"): void {
  if (!run || flushQueued) return;
  flushQueued = true;
  requestAnimationFrame(() => {
    selectionProfileMarkFirstPaint();
    requestAnimationFrame(() => {
      flushQueued = false;
      selectionProfileFlush();
    });
  });
}

export const shouldMarkSelectionProfileListCommit = (source: string): boolean => source === "list" || source === "listAdvance" || source === "listKeyboard";

export function resetSelectionLatencyProfileForTests(): void {
  enabled = null;
  run = null;
  flushQueued = false;
}
