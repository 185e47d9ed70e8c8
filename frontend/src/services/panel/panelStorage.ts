// Remembered position and size of a floating panel, one local-storage entry per panel.
import { readStorage, writeStorage } from "../../utils/safeStorage";
import type { RememberedPanelState } from "./panelGeometry";

const KEY_PREFIX = "panel-state-";

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isPoint = (v: unknown): v is { x: number; y: number } =>
  typeof v === "object" && v !== null && isNumber((v as { x?: unknown }).x) && isNumber((v as { y?: unknown }).y);
const isSize = (v: unknown): v is { width: number; height: number } =>
  typeof v === "object" &&
  v !== null &&
  isNumber((v as { width?: unknown }).width) &&
  isNumber((v as { height?: unknown }).height);

// An entry that does not parse or lacks position or size counts as absent.
export function readRememberedPanelState(panelId: string): RememberedPanelState | null {
  const text = readStorage(KEY_PREFIX + panelId);
  if (!text) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof raw !== "object" || raw === null) return null;
  const entry = raw as Record<string, unknown>;
  if (!isPoint(entry.position) || !isSize(entry.size)) return null;
  const phases: RememberedPanelState["phases"] = {};
  if (typeof entry.phases === "object" && entry.phases !== null) {
    for (const [key, value] of Object.entries(entry.phases as Record<string, unknown>)) {
      const phase = value as { size?: unknown; userSized?: unknown } | null;
      if (phase && isSize(phase.size)) phases[key] = { size: phase.size, userSized: phase.userSized === true };
    }
  }
  return {
    position: entry.position,
    size: entry.size,
    viewport: isSize(entry.viewport) ? entry.viewport : undefined,
    userSized: entry.userSized === true,
    layoutRev: isNumber(entry.layoutRev) ? entry.layoutRev : undefined,
    phases,
  };
}

export function writeRememberedPanelState(panelId: string, state: RememberedPanelState): void {
  writeStorage(KEY_PREFIX + panelId, JSON.stringify(state));
}
