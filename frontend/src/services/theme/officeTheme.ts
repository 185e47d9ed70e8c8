// Shell theme and accent colour: stored preferences applied as root markers and variables.
import { clearCspLayoutRules, setCspLayoutRules } from "../../utils/cspElementLayout";
import { createListenerSet, type Listener } from "../../utils/listeners";
import { readStorage, writeStorage } from "../../utils/safeStorage";
import { BRAND_ACCENT_HEX, deriveAccentRamp, normalizeAccentHex } from "./accentRamp";

export type OfficeShellThemeId = "default" | "white" | "light-gray" | "dark-gray" | "black";

export type OfficeShellThemePreset = {
  id: OfficeShellThemeId;
  label: string;
  previewTop: string;
  previewBody: string;
  dark: boolean;
};

export const OFFICE_SHELL_THEME_PRESETS: readonly OfficeShellThemePreset[] = [
  { id: "default", label: "彩色", previewTop: "#f7f7f5", previewBody: "#ffffff", dark: false },
  { id: "white", label: "白色", previewTop: "#ffffff", previewBody: "#ffffff", dark: false },
  { id: "light-gray", label: "浅灰", previewTop: "#f3f2f1", previewBody: "#faf9f8", dark: false },
  { id: "dark-gray", label: "深灰", previewTop: "#333333", previewBody: "#292929", dark: true },
  { id: "black", label: "黑色", previewTop: "#252423", previewBody: "#1b1a19", dark: true },
];

export type OfficeAccentPreset = { id: string; label: string; base: string };

// Only for converting the older preset-id setting.
export const OFFICE_ACCENT_THEME_PRESETS: readonly OfficeAccentPreset[] = [
  { id: "brand", label: "品牌（藏红花）", base: "#C58A43" },
  { id: "blue", label: "蓝色", base: "#0078D4" },
  { id: "red", label: "红色", base: "#D13438" },
  { id: "orange", label: "橙色", base: "#CA5010" },
  { id: "green", label: "绿色", base: "#107C10" },
  { id: "indigo", label: "靛蓝", base: "#3D4F5D" },
  { id: "pink", label: "粉色", base: "#E3008C" },
  { id: "teal", label: "青绿", base: "#038387" },
  { id: "gray", label: "灰色", base: "#69797E" },
];

export const SHELL_THEME_STORAGE_KEY = "kerno.office-shell-theme.v1";
export const ACCENT_COLOR_STORAGE_KEY = "kerno.office-accent-color.v2";
export const LEGACY_ACCENT_THEME_STORAGE_KEY = "kerno.office-accent-theme.v1";
const ACCENT_OWNER = "office-accent";

const themeListeners = createListenerSet();
const accentListeners = createListenerSet();

const root = () => document.documentElement;

function themePreset(id: unknown): OfficeShellThemePreset | undefined {
  return OFFICE_SHELL_THEME_PRESETS.find((p) => p.id === id);
}

export function readStoredOfficeShellThemeId(): OfficeShellThemeId {
  return themePreset(readStorage(SHELL_THEME_STORAGE_KEY))?.id ?? "default";
}

function setThemeMarkers(preset: OfficeShellThemePreset): void {
  const el = root();
  if (preset.id === "default") el.removeAttribute("data-shell-theme");
  else el.setAttribute("data-shell-theme", preset.id);
  if (preset.dark) el.setAttribute("data-theme", "dark");
  else el.removeAttribute("data-theme");
}

export function applyOfficeShellTheme(id: OfficeShellThemeId, options: { reapplyAccent?: boolean } = {}): void {
  const preset = themePreset(id) ?? OFFICE_SHELL_THEME_PRESETS[0];
  setThemeMarkers(preset);
  writeStorage(SHELL_THEME_STORAGE_KEY, preset.id);
  // Dark palettes change the default accent shades, so overrides are written again.
  if (options.reapplyAccent ?? true) applyOfficeAccentColor(readStoredOfficeAccentColor());
  themeListeners.notify();
}

export function initOfficeShellTheme(): OfficeShellThemeId {
  const id = readStoredOfficeShellThemeId();
  setThemeMarkers(themePreset(id)!);
  applyOfficeAccentColor(readStoredOfficeAccentColor());
  return id;
}

export function readStoredOfficeAccentColor(): string {
  const stored = normalizeAccentHex(readStorage(ACCENT_COLOR_STORAGE_KEY));
  if (stored) return stored;
  const legacyId = readStorage(LEGACY_ACCENT_THEME_STORAGE_KEY);
  if (legacyId === null) return BRAND_ACCENT_HEX;
  const presetId = legacyId === "purple" ? "indigo" : legacyId;
  const preset = OFFICE_ACCENT_THEME_PRESETS.find((p) => p.id === presetId);
  const migrated = normalizeAccentHex(preset?.base) ?? BRAND_ACCENT_HEX;
  writeStorage(ACCENT_COLOR_STORAGE_KEY, migrated);
  return migrated;
}

function writeAccentOverrides(color: string): void {
  if (color === BRAND_ACCENT_HEX) {
    clearCspLayoutRules(root(), ACCENT_OWNER);
    return;
  }
  const ramp = deriveAccentRamp(color);
  setCspLayoutRules(
    root(),
    {
      "--zen-saffron": ramp.base,
      "--zen-saffron-mid": ramp.mid,
      "--zen-saffron-deep": ramp.deep,
      "--zen-saffron-light": ramp.light,
      "--zen-primary-action-bg": ramp.base,
      "--zen-primary-action-bg-hover": ramp.mid,
      "--zen-saffron-surface": ramp.surface,
      "--zen-saffron-border": ramp.border,
      "--accent-action": ramp.base,
      "--accent-action-strong": ramp.mid,
      "--workbench-toggle-active-bg": ramp.base,
      "--workbench-toggle-active-text": "#ffffff",
      // Text, not numbers: numbers would get px.
      "--accent-h": String(ramp.h),
      "--accent-s": `${ramp.s}%`,
      "--accent-l": `${ramp.l}%`,
    },
    ACCENT_OWNER,
  );
}

export function applyOfficeAccentColor(color: string): void {
  const normalized = normalizeAccentHex(color) ?? readStoredOfficeAccentColor();
  writeAccentOverrides(normalized);
  writeStorage(ACCENT_COLOR_STORAGE_KEY, normalized);
  accentListeners.notify();
}

export function resetOfficeAccentColor(): void {
  applyOfficeAccentColor(BRAND_ACCENT_HEX);
}

export const subscribeOfficeShellTheme = (listener: Listener) => themeListeners.add(listener);
export const subscribeOfficeAccentTheme = (listener: Listener) => accentListeners.add(listener);
export const getOfficeShellThemeSnapshot = readStoredOfficeShellThemeId;
export const getOfficeAccentColorSnapshot = readStoredOfficeAccentColor;
