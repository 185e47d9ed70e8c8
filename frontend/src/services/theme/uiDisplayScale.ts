// Display scale: text, controls and floating panels enlarged together.
import { createListenerSet, type Listener } from "../../utils/listeners";
import { nearestChoice } from "../../utils/nearest";
import { readStorageNumber, writeStorage } from "../../utils/safeStorage";

export const UI_DISPLAY_SCALES = [1, 1.1, 1.25, 1.5] as const;
export type UiDisplayScale = (typeof UI_DISPLAY_SCALES)[number];
export const UI_SCALE_STORAGE_KEY = "kerno.ui-scale.v1";

const listeners = createListenerSet();
let current: UiDisplayScale = 1;

export function snapUiDisplayScale(value: number): UiDisplayScale {
  return nearestChoice(UI_DISPLAY_SCALES, value, 1);
}

export function readStoredUiDisplayScale(): UiDisplayScale {
  const value = readStorageNumber(UI_SCALE_STORAGE_KEY);
  return value === undefined ? 1 : snapUiDisplayScale(value);
}

function setScaleMarker(scale: UiDisplayScale): void {
  current = scale;
  if (scale === 1) document.documentElement.removeAttribute("data-ui-scale");
  else document.documentElement.setAttribute("data-ui-scale", String(scale));
}

export function applyUiDisplayScale(value: number): void {
  const scale = snapUiDisplayScale(value);
  setScaleMarker(scale);
  writeStorage(UI_SCALE_STORAGE_KEY, String(scale));
  listeners.notify();
}

export function initUiDisplayScale(): UiDisplayScale {
  const scale = readStoredUiDisplayScale();
  setScaleMarker(scale);
  return scale;
}

export const getUiDisplayScaleSnapshot = readStoredUiDisplayScale;

// The scale in effect on the root (set at start-up and by every change).
export function getAppliedUiDisplayScale(): UiDisplayScale {
  return current;
}

export function scaleUiPanelPx(px: number): number {
  return Math.round(px * current);
}

export const subscribeUiDisplayScale = (listener: Listener) => listeners.add(listener);
