// Text roles, control looks and status tones: class sets built only from the theme variables.

export const PANEL_TYPOGRAPHY = {
  dialogTitle: "type-dialog-title",
  body: "type-body",
  control: "type-body",
  caption: "type-label",
  fieldLabel: "type-label",
  pageTitle: "type-display",
  sectionTitle: "type-title",
} as const;

export const CONTROL_BTN_PRIMARY = "ctl-btn ctl-btn-primary";
export const CONTROL_BTN_SECONDARY = "ctl-btn ctl-btn-secondary";
export const CONTROL_BTN_GHOST = "ctl-btn ctl-btn-ghost";
export const CONTROL_BTN_LINK = "ctl-btn ctl-btn-link";
export const CONTROL_BTN_DANGER = "ctl-btn ctl-btn-danger";
export const CONTROL_TEXT_INPUT = "ctl-field ctl-input";
export const CONTROL_SELECT = "ctl-field ctl-select";
export const CONTROL_TEXTAREA = "ctl-field ctl-textarea";
export const CONTROL_BTN_PRIMARY_COMPACT = `${CONTROL_BTN_PRIMARY} ctl-compact`;
export const CONTROL_BTN_SECONDARY_COMPACT = `${CONTROL_BTN_SECONDARY} ctl-compact`;
export const CONTROL_BTN_GHOST_COMPACT = `${CONTROL_BTN_GHOST} ctl-compact`;
export const CONTROL_BTN_DANGER_COMPACT = `${CONTROL_BTN_DANGER} ctl-compact`;
export const CONTROL_TEXT_INPUT_COMPACT = `${CONTROL_TEXT_INPUT} ctl-compact`;
export const CONTROL_SELECT_COMPACT = `${CONTROL_SELECT} ctl-compact`;

// The light palette, for code that cannot read variables.
export const COLORS = {
  bg: "#ffffff",
  sidebar: "#f7f7f5",
  sidebarHover: "#efefef",
  sidebarActive: "#ebebea",
  divider: "#e3e2e0",
  border: "#e3e2e0",
  text: "#37352f",
  textMuted: "#6b6b6b",
  textLight: "#9ca3af",
  ink: "#2c2c2c",
  paper: "#f2efe8",
  saffron: "#c58a43",
  saffronMid: "#85530f",
  saffronDeep: "#452800",
  saffronLight: "#ffddba",
  success: "#1e463a",
  statusWarn: "#c58a43",
  cinnabar: "#963530",
} as const;

export const SEGMENT_FILL_CSS_VAR = {
  selectedList: "--segment-fill-selected-list",
  selected: "--segment-fill-selected",
  inSelectionList: "--segment-fill-in-selection-list",
  inSelectionWaveform: "--segment-fill-in-selection-waveform",
  visited: "--segment-fill-visited",
  idle: "--segment-fill-idle",
  lowConfidence: "--segment-fill-low-confidence",
  border: "--segment-fill-border",
  selectedBorder: "--segment-fill-selected-border",
  inSelectionBorder: "--segment-fill-in-selection-border",
} as const;

export type EnvStatusTone = "ok" | "warn" | "error" | "idle";

export function envStatusToneFromResult(ok: boolean, warning = false): EnvStatusTone {
  return ok ? "ok" : warning ? "warn" : "error";
}
