// Colours of the waveform and its segment bands, read from the theme's custom properties and
// resolved to concrete colours (a canvas cannot take color-mix or var expressions).
import { clearCspLayoutRules, setCspLayoutRules } from "../../../utils/cspElementLayout";

export type WaveformPalette = { waveColor: string; progressColor: string; cursorColor: string };
export type WaveformSegmentBandPalette = {
  selected: string;
  inSelection: string;
  lowConfidence: string;
  visited: string;
  idle: string;
  border: string;
  selectedBorder: string;
  inSelectionBorder: string;
};

export function readCssColorVar(name: string, fallback: string): string {
  try {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || fallback;
  } catch {
    return fallback;
  }
}

let probe: HTMLElement | null = null;

export function resolveCssColorExpression(expression: string, fallback: string, property = "background-color"): string {
  try {
    if (!probe || !probe.isConnected) {
      probe = document.createElement("div");
      probe.className = "waveform-color-probe";
      probe.setAttribute("aria-hidden", "true");
      document.documentElement.appendChild(probe);
    }
    setCspLayoutRules(probe, { [property]: expression }, "waveform-color-probe");
    const value = getComputedStyle(probe).getPropertyValue(property).trim();
    clearCspLayoutRules(probe, "waveform-color-probe");
    if (!value || value.includes("color-mix(") || value.includes("var(")) return fallback;
    if (value === "rgba(0, 0, 0, 0)" && !expression.includes("transparent")) return fallback;
    return value;
  } catch {
    return fallback;
  }
}

export const readWaveformPalette = (): WaveformPalette => ({
  waveColor: readCssColorVar("--zen-wf-wave", "#5a5a5f"),
  progressColor: readCssColorVar("--zen-wf-progress-played", "#a8a8ad"),
  cursorColor: readCssColorVar("--zen-wf-cursor", "#6a6a6f"),
});

const DEFAULT_ACCENT = "#C58A43";
const DEFAULT_ACCENT_STRONG = "#85530f";
const DEFAULT_BG = "#ffffff";

export function parseHexRgb(hex: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return null;
  const h = m[1].length === 3 ? [...m[1]].map((c) => c + c).join("") : m[1];
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
}

const rgbOf = (hex: string, fallbackHex: string) => parseHexRgb(hex) ?? (parseHexRgb(fallbackHex) as [number, number, number]);
const rgba = ([r, g, b]: [number, number, number], a: number) => `rgba(${r}, ${g}, ${b}, ${a})`;

// The accent (or strong accent) at an opacity: first as a colour-mix of its current value.
function accentAt(name: string, defaultHex: string, opacity: number): string {
  const value = readCssColorVar(name, defaultHex);
  const fallback = rgba(rgbOf(value, defaultHex), opacity);
  return resolveCssColorExpression(`color-mix(in srgb, ${value} ${Math.round(opacity * 100)}%, transparent)`, fallback);
}

function selectedFallback(): string {
  const accentValue = readCssColorVar("--accent-action", DEFAULT_ACCENT);
  const bgValue = readCssColorVar("--notion-bg", DEFAULT_BG);
  const accent = rgbOf(accentValue, DEFAULT_ACCENT);
  const bg = rgbOf(bgValue, DEFAULT_BG);
  const mixed = accent.map((c, i) => Math.round(0.12 * c + 0.88 * bg[i])) as [number, number, number];
  return resolveCssColorExpression(`color-mix(in srgb, color-mix(in srgb, ${accentValue} 12%, ${bgValue}) 82%, transparent)`, rgba(mixed, 0.82));
}

const BAND_ENTRIES: Array<[keyof WaveformSegmentBandPalette, string, string, () => string]> = [
  ["selected", "--segment-fill-selected", "color-mix(in srgb, color-mix(in srgb, var(--accent-action) 12%, var(--notion-bg)) 82%, transparent)", selectedFallback],
  ["inSelection", "--segment-fill-in-selection-waveform", "color-mix(in srgb, var(--accent-action) 8%, transparent)", () => accentAt("--accent-action", DEFAULT_ACCENT, 0.08)],
  ["lowConfidence", "--segment-fill-low-confidence", "color-mix(in srgb, var(--notion-text-light) 10%, transparent)", () => "rgba(156, 163, 175, 0.10)"],
  ["visited", "--segment-fill-visited", "color-mix(in srgb, var(--notion-text) 10%, transparent)", () => "rgba(55, 53, 47, 0.10)"],
  ["idle", "--segment-fill-idle", "color-mix(in srgb, var(--notion-text) 5%, transparent)", () => "rgba(55, 53, 47, 0.05)"],
  ["border", "--segment-fill-border", "color-mix(in srgb, var(--notion-text) 24%, transparent)", () => "rgba(55, 53, 47, 0.24)"],
  ["selectedBorder", "--segment-fill-selected-border", "color-mix(in srgb, var(--accent-action-strong) 48%, transparent)", () => accentAt("--accent-action-strong", DEFAULT_ACCENT_STRONG, 0.48)],
  ["inSelectionBorder", "--segment-fill-in-selection-border", "color-mix(in srgb, var(--accent-action) 34%, transparent)", () => accentAt("--accent-action", DEFAULT_ACCENT, 0.34)],
];

let bandPalette: WaveformSegmentBandPalette | null = null;

export function readWaveformSegmentBandPalette(): WaveformSegmentBandPalette {
  if (bandPalette) return bandPalette;
  const palette = {} as WaveformSegmentBandPalette;
  for (const [key, prop, expression, fallback] of BAND_ENTRIES) {
    const fb = fallback();
    palette[key] = resolveCssColorExpression(readCssColorVar(prop, "") || expression, fb);
  }
  bandPalette = palette;
  return palette;
}

export function invalidateWaveformSegmentBandPaletteCache(): void {
  bandPalette = null;
}
