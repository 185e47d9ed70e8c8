import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { readCspLayoutRulesForElement } from "../../utils/cspElementLayout";
import { BRAND_ACCENT_RAMP, deriveAccentRamp, normalizeAccentHex } from "./accentRamp";
import { subscribeAppAppearance } from "./appearance";
import {
  ACCENT_COLOR_STORAGE_KEY,
  applyOfficeAccentColor,
  applyOfficeShellTheme,
  initOfficeShellTheme,
  LEGACY_ACCENT_THEME_STORAGE_KEY,
  readStoredOfficeAccentColor,
  readStoredOfficeShellThemeId,
  resetOfficeAccentColor,
  SHELL_THEME_STORAGE_KEY,
} from "./officeTheme";
import { applyUiDisplayScale, initUiDisplayScale, readStoredUiDisplayScale, scaleUiPanelPx, UI_SCALE_STORAGE_KEY } from "./uiDisplayScale";

const root = document.documentElement;

beforeEach(() => localStorage.clear());
afterEach(() => {
  applyOfficeShellTheme("default");
  resetOfficeAccentColor();
  applyUiDisplayScale(1);
  localStorage.clear();
});

describe("deriveAccentRamp", () => {
  test.each([
    ["#0078d4", { mid: "#004a83", deep: "#002e51", light: "#d0e3f1", surface: "#eaf0f5", border: "#bcd4e6", h: 206, s: 100, l: 42 }],
    ["#808080", { mid: "#4f4f4f", deep: "#313131", light: "#e0e0e0", surface: "#f0f0f0", border: "#d1d1d1", s: 0 }],
    ["#C58A43", { mid: "#85530f", deep: "#452800", light: "#ffddba", surface: "#f9f3ec", border: "#eedcc7" }],
    ["not a colour", BRAND_ACCENT_RAMP],
  ])("%s", (base, ramp) => {
    expect(deriveAccentRamp(base)).toMatchObject(ramp);
  });

  test.each([
    [" #ABC ", "#aabbcc"],
    ["#0078D4", "#0078d4"],
    ["0078d4", null],
    ["#12345", null],
    ["#ggg", null],
    [42, null],
  ])("normalizes %s to %s", (value, expected) => {
    expect(normalizeAccentHex(value)).toBe(expected);
  });
});

describe("accent colour", () => {
  const overrides = () => readCspLayoutRulesForElement(root) ?? "";

  test("a non-brand colour writes the ramp as root overrides, status colours untouched", () => {
    applyOfficeAccentColor("#0078D4");
    expect(localStorage.getItem(ACCENT_COLOR_STORAGE_KEY)).toBe("#0078d4");
    const css = overrides();
    for (const declaration of [
      "--zen-saffron: #0078d4",
      "--zen-saffron-mid: #004a83",
      "--accent-action-strong: #004a83",
      "--workbench-toggle-active-text: #ffffff",
      "--accent-h: 206;",
      "--accent-s: 100%",
      "--accent-l: 42%",
    ]) {
      expect(css).toContain(declaration);
    }
    expect(css).not.toContain("--zen-cinnabar");
  });

  test("the brand colour, directly or by reset, removes every override", () => {
    applyOfficeAccentColor("#107c10");
    expect(overrides()).toContain("--zen-saffron: #107c10");
    resetOfficeAccentColor();
    expect(overrides()).toBe("");
    expect(localStorage.getItem(ACCENT_COLOR_STORAGE_KEY)).toBe("#c58a43");
  });

  test("an invalid colour falls back to the stored one", () => {
    localStorage.setItem(ACCENT_COLOR_STORAGE_KEY, "#d13438");
    applyOfficeAccentColor("red");
    expect(overrides()).toContain("--zen-saffron: #d13438");
  });

  test.each([
    ["purple", "#3d4f5d"],
    ["teal", "#038387"],
    ["unknown", "#c58a43"],
  ])("the old preset id %s converts once to %s", (legacyId, hex) => {
    localStorage.setItem(LEGACY_ACCENT_THEME_STORAGE_KEY, legacyId);
    expect(readStoredOfficeAccentColor()).toBe(hex);
    expect(localStorage.getItem(ACCENT_COLOR_STORAGE_KEY)).toBe(hex);
    expect(localStorage.getItem(LEGACY_ACCENT_THEME_STORAGE_KEY)).toBe(legacyId);
  });
});

describe("shell theme", () => {
  test("black sets both markers; back to default removes them", () => {
    applyOfficeShellTheme("black");
    expect([root.getAttribute("data-shell-theme"), root.getAttribute("data-theme")]).toEqual(["black", "dark"]);
    expect(localStorage.getItem(SHELL_THEME_STORAGE_KEY)).toBe("black");
    applyOfficeShellTheme("default");
    expect([root.hasAttribute("data-shell-theme"), root.hasAttribute("data-theme")]).toEqual([false, false]);
  });

  test("a light theme other than default sets only the theme marker", () => {
    applyOfficeShellTheme("light-gray");
    expect([root.getAttribute("data-shell-theme"), root.hasAttribute("data-theme")]).toEqual(["light-gray", false]);
  });

  test.each([
    [null, "default"],
    ["sepia", "default"],
    ["dark-gray", "dark-gray"],
  ])("a stored id %s reads as %s", (stored, id) => {
    if (stored !== null) localStorage.setItem(SHELL_THEME_STORAGE_KEY, stored);
    expect(readStoredOfficeShellThemeId()).toBe(id);
  });

  test("start-up applies the stored theme and accent", () => {
    localStorage.setItem(SHELL_THEME_STORAGE_KEY, "dark-gray");
    localStorage.setItem(ACCENT_COLOR_STORAGE_KEY, "#e3008c");
    expect(initOfficeShellTheme()).toBe("dark-gray");
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(readCspLayoutRulesForElement(root)).toContain("--zen-saffron: #e3008c");
  });
});

describe("display scale", () => {
  test.each([
    ["1.3", 1.25],
    ["", 1],
    ["  ", 1],
    ["abc", 1],
    ["1.12", 1.1],
    ["9", 1.5],
    ["0.5", 1],
  ])("a stored %j reads as %s", (stored, scale) => {
    localStorage.setItem(UI_SCALE_STORAGE_KEY, stored);
    expect(readStoredUiDisplayScale()).toBe(scale);
  });

  test("applying snaps, marks the root and scales panel sizes; 1 removes the marker", () => {
    applyUiDisplayScale(1.3);
    expect(root.getAttribute("data-ui-scale")).toBe("1.25");
    expect(localStorage.getItem(UI_SCALE_STORAGE_KEY)).toBe("1.25");
    expect(scaleUiPanelPx(560)).toBe(700);
    applyUiDisplayScale(1);
    expect(root.hasAttribute("data-ui-scale")).toBe(false);
  });

  test("start-up applies the stored scale without writing it", () => {
    localStorage.setItem(UI_SCALE_STORAGE_KEY, "1.5");
    expect(initUiDisplayScale()).toBe(1.5);
    expect(root.getAttribute("data-ui-scale")).toBe("1.5");
  });
});

test("appearance subscribers hear theme, accent and scale changes until removed", () => {
  const listener = vi.fn();
  const remove = subscribeAppAppearance(listener);
  applyOfficeShellTheme("white", { reapplyAccent: false });
  applyOfficeAccentColor("#0078d4");
  applyUiDisplayScale(1.1);
  expect(listener).toHaveBeenCalledTimes(3);
  remove();
  applyUiDisplayScale(1);
  expect(listener).toHaveBeenCalledTimes(3);
});
