// The selection latency profiler, a developer tool: while switched on (developer storage key, or
// `__kernoSelectionProfile.enable()` in the console) each selection opens a sample, named spans add
// up their milliseconds, and closing the sample writes one line to the console and the desktop log.
// The last lines stay in memory. It never changes behaviour.
import { logDesktop } from "../log/desktopLog";
import { readStorage, removeStorage, writeStorage } from "../../utils/safeStorage";

export const SELECTION_LATENCY_PROFILE_KEY = "kerno.dev.selectionLatencyProfile";
export const SELECTION_PROFILE_GLOBAL = "__kernoSelectionProfile";
export const SELECTION_PROFILE_LINE_PREFIX = "[selection-profile]";
export const SELECTION_PROFILE_MEMORY_LINES = 48;

// The spans, in the order a line names them.
export const SELECTION_PROFILE_SPANS = [
  "flushSelectedIdx",
  "firstPaint",
  "listChrome",
  "resolvePlan",
  "listScroll",
  "listScrollCorrect",
  "listCommit",
  "bandPaint",
  "viewport",
  "seek",
  "focus",
] as const;
export type SelectionProfileSpan = (typeof SELECTION_PROFILE_SPANS)[number];

type Sample = { label: string; startMs: number; firstPaintSeen: boolean; spans: Map<SelectionProfileSpan, number> };

let enabled: boolean | null = null;
let sample: Sample | null = null;
let sequence = 0;
let recentLines: string[] = [];
let flushQueued = false;

export function isSelectionLatencyProfileEnabled(): boolean {
  enabled ??= readStorage(SELECTION_LATENCY_PROFILE_KEY) === "1";
  return enabled;
}

export function setSelectionLatencyProfileEnabled(on: boolean): void {
  if (on) writeStorage(SELECTION_LATENCY_PROFILE_KEY, "1");
  else removeStorage(SELECTION_LATENCY_PROFILE_KEY);
  enabled = on;
  if (!on) sample = null;
}

export const selectionProfileIsActive = (): boolean => isSelectionLatencyProfileEnabled() && sample !== null;

// A new selection: a sample that replaces any still open.
export function selectionProfileBegin(label: string): void {
  if (!isSelectionLatencyProfileEnabled()) return;
  sample = { label, startMs: performance.now(), firstPaintSeen: false, spans: new Map() };
}

export function selectionProfileAdd(span: SelectionProfileSpan, ms: number): void {
  if (!sample || !Number.isFinite(ms)) return;
  sample.spans.set(span, (sample.spans.get(span) ?? 0) + ms);
}

export function selectionProfileTime<T>(span: SelectionProfileSpan, operation: () => T): T {
  if (!sample) return operation();
  const t0 = performance.now();
  try {
    return operation();
  } finally {
    selectionProfileAdd(span, performance.now() - t0);
  }
}

export function selectionProfileMarkFirstPaint(): void {
  if (!sample || sample.firstPaintSeen) return;
  sample.firstPaintSeen = true;
  selectionProfileAdd("firstPaint", performance.now() - sample.startMs);
}

const formatMs = (v: number) => `${v.toFixed(1)}ms`;

// The line of one sample: the non-zero spans (listCommit always), then the synchronous path and the total.
export function formatSelectionProfileLine(seq: number, label: string, spans: ReadonlyMap<SelectionProfileSpan, number>, totalMs: number): string {
  const span = (name: SelectionProfileSpan) => spans.get(name) ?? 0;
  const parts = SELECTION_PROFILE_SPANS.filter((name) => name === "listCommit" || span(name) !== 0).map((name) => `${name}=${formatMs(span(name))}`);
  const flush = span("flushSelectedIdx");
  const chrome = span("listChrome");
  const syncPathTotal = flush + (chrome > flush ? chrome : 0) + span("resolvePlan") + span("viewport") + span("seek") + span("focus");
  return [`${SELECTION_PROFILE_LINE_PREFIX} #${seq} ${label}`, ...parts, `syncPathTotal=${formatMs(syncPathTotal)}`, `total=${formatMs(totalMs)}`].join(" ");
}

// Closes the open sample: its line goes to the console, the desktop log and the memory.
export function selectionProfileFlush(): string | null {
  const s = sample;
  sample = null;
  if (!s) return null;
  sequence += 1;
  const line = formatSelectionProfileLine(sequence, s.label, s.spans, performance.now() - s.startMs);
  recentLines = [...recentLines, line].slice(-SELECTION_PROFILE_MEMORY_LINES);
  console.info(line);
  void logDesktop("INFO", line);
  return line;
}

// After the next two frames (the selection's paint), the sample is closed.
export function selectionProfileScheduleFlush(): void {
  if (!sample || flushQueued) return;
  flushQueued = true;
  requestAnimationFrame(() => {
    selectionProfileMarkFirstPaint();
    requestAnimationFrame(() => {
      flushQueued = false;
      selectionProfileFlush();
    });
  });
}

// A selection measured whole: a new sample, the operation timed under `span`, closed after its paint.
export function selectionProfileSample(label: string, span: SelectionProfileSpan, operation: () => void): void {
  selectionProfileBegin(label);
  selectionProfileTime(span, operation);
  selectionProfileScheduleFlush();
}

export type SelectionProfileConsole = {
  enable: () => void;
  disable: () => void;
  enabled: () => boolean;
  recent: () => string[];
  print: () => string[];
};

export const selectionProfileConsole: SelectionProfileConsole = {
  enable: () => setSelectionLatencyProfileEnabled(true),
  disable: () => setSelectionLatencyProfileEnabled(false),
  enabled: isSelectionLatencyProfileEnabled,
  recent: () => [...recentLines],
  print: () => {
    for (const line of recentLines) console.info(line);
    return [...recentLines];
  },
};

export function installSelectionProfileGlobal(target: object = globalThis): void {
  Object.defineProperty(target, SELECTION_PROFILE_GLOBAL, { value: selectionProfileConsole, configurable: true, writable: true });
}

installSelectionProfileGlobal();

export function resetSelectionLatencyProfileForTests(): void {
  enabled = null;
  sample = null;
  sequence = 0;
  recentLines = [];
  flushQueued = false;
}
