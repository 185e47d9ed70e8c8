// Geometry of floating panels: presets, default placement, clamping, dragging and viewport changes.
import { scaleUiPanelPx } from "../theme/uiDisplayScale";
import type { Viewport } from "../../utils/viewport";

export type { Viewport };

export type Point = { x: number; y: number };
export type Size = { width: number; height: number };
export type Geometry = { position: Point; size: Size };
export type ResizeHandle = "n" | "s" | "w" | "e" | "nw" | "ne" | "sw" | "se";
export type HeightMode = "auto" | "manual";

export type PanelPresetId = "createProject" | "environment" | "compactDialog" | "findReplace";

export type PanelBounds = { margin: number; minWidth: number; minHeight: number; maxWidth: number; maxHeight: number };
export type PanelPreset = PanelBounds & { remember: boolean; scrimLayer: number; panelLayer: number };

export const PANEL_PRESETS: Record<PanelPresetId, PanelPreset> = {
  createProject: { margin: 24, minWidth: 360, minHeight: 360, maxWidth: 560, maxHeight: 560, remember: true, scrimLayer: 50, panelLayer: 50 },
  environment: { margin: 24, minWidth: 360, minHeight: 280, maxWidth: 920, maxHeight: 700, remember: true, scrimLayer: 100, panelLayer: 110 },
  compactDialog: { margin: 24, minWidth: 280, minHeight: 180, maxWidth: 560, maxHeight: 720, remember: true, scrimLayer: 40, panelLayer: 50 },
  findReplace: { margin: 16, minWidth: 320, minHeight: 280, maxWidth: 640, maxHeight: 720, remember: true, scrimLayer: 100, panelLayer: 110 },
};

export const VIEWPORT_MARGIN = 16;
export const RECENTRE_THRESHOLD = 48;
const MIN_LARGEST_WIDTH = 240;
const MIN_LARGEST_HEIGHT = 180;
const MIN_HEIGHT_CAP = 120;

// Preset (or override) values at the current display scale; a minimum above the maximum raises it.
export function resolvePanelBounds(base: PanelBounds, overrides: Partial<PanelBounds> = {}): PanelBounds {
  const pick = (key: keyof PanelBounds) => scaleUiPanelPx(overrides[key] ?? base[key]);
  const minWidth = pick("minWidth");
  const minHeight = pick("minHeight");
  return {
    margin: pick("margin"),
    minWidth,
    minHeight,
    maxWidth: Math.max(pick("maxWidth"), minWidth),
    maxHeight: Math.max(pick("maxHeight"), minHeight),
  };
}

export function centredPosition(size: Size, viewport: Viewport, margin: number): Point {
  return {
    x: viewport.offsetX + margin + Math.max(0, Math.round((viewport.width - 2 * margin - size.width) / 2)),
    y: viewport.offsetY + margin + Math.max(0, Math.round((viewport.height - 2 * margin - size.height) / 2)),
  };
}

export function defaultPanelGeometry(bounds: PanelBounds, viewport: Viewport, sizeOverride?: Partial<Size>): Geometry {
  const availableWidth = Math.max(bounds.minWidth, viewport.width - 2 * bounds.margin);
  const availableHeight = Math.max(bounds.minHeight, viewport.height - 2 * bounds.margin);
  const size = {
    width: Math.min(sizeOverride?.width ?? bounds.maxWidth, availableWidth),
    height: Math.min(sizeOverride?.height ?? bounds.maxHeight, availableHeight),
  };
  return { position: centredPosition(size, viewport, bounds.margin), size };
}

// Keeps the panel inside the viewport with a 16 px margin; the top-left bound wins when it cannot fit.
export function clampPanel(geometry: Geometry, bounds: PanelBounds, viewport: Viewport): Geometry {
  const largestWidth = Math.min(Math.max(MIN_LARGEST_WIDTH, viewport.width - 2 * VIEWPORT_MARGIN), bounds.maxWidth);
  const largestHeight = Math.min(Math.max(MIN_LARGEST_HEIGHT, viewport.height - 2 * VIEWPORT_MARGIN), bounds.maxHeight);
  const width = Math.min(largestWidth, Math.max(Math.min(bounds.minWidth, largestWidth), geometry.size.width));
  const height = Math.min(largestHeight, Math.max(Math.min(bounds.minHeight, largestHeight), geometry.size.height));
  const axis = (value: number, offset: number, extent: number, size: number) =>
    Math.max(offset + VIEWPORT_MARGIN, Math.min(value, offset + extent - size - VIEWPORT_MARGIN));
  return {
    position: {
      x: axis(geometry.position.x, viewport.offsetX, viewport.width, width),
      y: axis(geometry.position.y, viewport.offsetY, viewport.height, height),
    },
    size: { width, height },
  };
}

export function isNearCentred(geometry: Geometry, viewport: Viewport, margin: number): boolean {
  const centre = centredPosition(geometry.size, viewport, margin);
  return (
    Math.abs(geometry.position.x - centre.x) < RECENTRE_THRESHOLD &&
    Math.abs(geometry.position.y - centre.y) < RECENTRE_THRESHOLD
  );
}

export function viewportChangedSignificantly(before: Size, after: Size): boolean {
  return (
    Math.abs(before.width - after.width) >= RECENTRE_THRESHOLD ||
    Math.abs(before.height - after.height) >= RECENTRE_THRESHOLD
  );
}

export const sameViewport = (a: Viewport, b: Viewport) =>
  a.width === b.width && a.height === b.height && a.offsetX === b.offsetX && a.offsetY === b.offsetY;

export const sameGeometry = (a: Geometry, b: Geometry) =>
  a.position.x === b.position.x &&
  a.position.y === b.position.y &&
  a.size.width === b.size.width &&
  a.size.height === b.size.height;

export function heightCap(args: {
  centred: boolean;
  top: number;
  viewport: Viewport;
  maxHeight: number;
}): number {
  const centredCap = Math.max(MIN_HEIGHT_CAP, args.viewport.height - 2 * VIEWPORT_MARGIN);
  const cap = args.centred
    ? centredCap
    : Math.max(MIN_HEIGHT_CAP, Math.min(centredCap, args.viewport.offsetY + args.viewport.height - args.top - VIEWPORT_MARGIN));
  return Math.min(cap, args.maxHeight);
}

// The element's layout: centred panels are placed by the viewport units, moved ones at their point.
export function panelElementLayout(args: {
  geometry: Geometry;
  centred: boolean;
  heightMode: HeightMode;
  cap: number;
  zIndex: number;
}): Record<string, string | number | null> {
  const { geometry, centred, heightMode, cap } = args;
  const left = centred ? `calc(50vw - ${geometry.size.width / 2}px)` : geometry.position.x;
  const layout: Record<string, string | number | null> = { left, width: geometry.size.width, zIndex: args.zIndex };
  if (heightMode === "auto") {
    layout.top = centred ? "50%" : geometry.position.y;
    layout.transform = centred ? "translateY(-50%)" : null;
    layout.maxHeight = cap;
    layout.height = null;
  } else {
    const height = Math.min(geometry.size.height, cap);
    layout.top = centred ? `calc(50vh - ${height / 2}px)` : geometry.position.y;
    layout.transform = null;
    layout.maxHeight = null;
    layout.height = height;
  }
  return layout;
}

export type ResizeLimits = { minWidth: number; maxWidth: number; minHeight: number; maxHeight: number };

export function resizeGeometry(start: Geometry, handle: ResizeHandle, dx: number, dy: number, limits: ResizeLimits): Geometry {
  const minWidth = Math.min(limits.minWidth, limits.maxWidth);
  const minHeight = Math.min(limits.minHeight, limits.maxHeight);
  const clampWidth = (w: number) => Math.min(limits.maxWidth, Math.max(minWidth, w));
  const clampHeight = (h: number) => Math.min(limits.maxHeight, Math.max(minHeight, h));
  let { x, y } = start.position;
  let { width, height } = start.size;
  if (handle.includes("e")) width = clampWidth(start.size.width + dx);
  if (handle.includes("w")) {
    width = clampWidth(start.size.width - dx);
    x = start.position.x + (start.size.width - width);
  }
  if (handle.includes("s")) height = clampHeight(start.size.height + dy);
  if (handle.includes("n")) {
    height = clampHeight(start.size.height - dy);
    y = start.position.y + (start.size.height - height);
  }
  return { position: { x, y }, size: { width, height } };
}

export type RememberedPanelState = {
  position: Point;
  size: Size;
  viewport?: Size;
  userSized?: boolean;
  layoutRev?: number;
  phases?: Record<string, { size: Size; userSized: boolean }>;
};

export type PanelRuntimeState = {
  geometry: Geometry;
  centred: boolean;
  heightMode: HeightMode;
  userMoved: boolean;
  userSized: boolean;
  viewport: Viewport;
};

export type InitialPanelArgs = {
  bounds: PanelBounds;
  viewport: Viewport;
  remembered: RememberedPanelState | null;
  layoutRev: number;
  phaseKey?: string;
  autoHeight: boolean;
  defaultSize?: Partial<Size>;
  defaultPosition?: Point;
  preferredPosition?: (size: Size, viewport: Viewport) => Point;
};

function rememberedSize(args: InitialPanelArgs, fallback: Size): { size: Size; userSized: boolean } {
  const entry = args.remembered;
  if (!entry || entry.layoutRev !== args.layoutRev) return { size: fallback, userSized: false };
  if (args.phaseKey === undefined) return { size: entry.size, userSized: entry.userSized ?? false };
  const phase = entry.phases?.[args.phaseKey];
  return phase ? { size: phase.size, userSized: phase.userSized } : { size: fallback, userSized: false };
}

export function initialPanelState(args: InitialPanelArgs): PanelRuntimeState {
  const { bounds, viewport, remembered } = args;
  const fallback = defaultPanelGeometry(bounds, viewport, args.defaultSize);
  const defaultPosition = args.defaultPosition ?? fallback.position;
  let geometry: Geometry;
  let userSized = false;
  if (!remembered) {
    geometry = clampPanel({ position: defaultPosition, size: fallback.size }, bounds, viewport);
  } else {
    const sized = rememberedSize(args, fallback.size);
    userSized = sized.userSized;
    const placeFresh = (size: Size) => args.preferredPosition?.(size, viewport) ?? centredPosition(size, viewport, bounds.margin);
    const stale = remembered.viewport
      ? viewportChangedSignificantly(remembered.viewport, viewport)
      : Math.abs(remembered.position.x - centredPosition(sized.size, viewport, VIEWPORT_MARGIN).x) >= RECENTRE_THRESHOLD;
    const savedCentred = isNearCentred({ position: remembered.position, size: sized.size }, viewport, bounds.margin);
    const position = stale || (args.preferredPosition && savedCentred) ? placeFresh(sized.size) : remembered.position;
    geometry = clampPanel({ position, size: sized.size }, bounds, viewport);
  }
  return {
    geometry,
    centred: isNearCentred(geometry, viewport, bounds.margin),
    heightMode: args.autoHeight && !userSized ? "auto" : "manual",
    userMoved: false,
    userSized,
    viewport,
  };
}

// A viewport change: centred panels stay centred, moved ones keep their place, others take the preferred spot.
export function panelAfterViewportChange(
  state: PanelRuntimeState,
  viewport: Viewport,
  bounds: PanelBounds,
  preferredPosition?: (size: Size, viewport: Viewport) => Point,
): { state: PanelRuntimeState; changed: boolean } {
  const viewportChanged = !sameViewport(state.viewport, viewport);
  let position = state.geometry.position;
  let centred = state.centred;
  if (viewportChanged) {
    const wasCentred = state.centred || isNearCentred(state.geometry, state.viewport, bounds.margin);
    if (wasCentred) position = centredPosition(state.geometry.size, viewport, bounds.margin);
    else if (!state.userMoved && preferredPosition) position = preferredPosition(state.geometry.size, viewport);
  }
  const geometry = clampPanel({ position, size: state.geometry.size }, bounds, viewport);
  if (viewportChanged) centred = isNearCentred(geometry, viewport, bounds.margin);
  const changed = !sameGeometry(geometry, state.geometry);
  return { state: { ...state, geometry, centred, viewport }, changed: changed && viewportChanged };
}

const WORKBENCH_SELECTOR = ".editor-workbench-toolbar";
const WORKBENCH_GAP = 8;

// Panels opened from the editor's work bar: centred horizontally, 8 px below the bar.
export function workbenchPreferredPosition(size: Size, viewport: Viewport, margin = VIEWPORT_MARGIN): Point {
  const centred = centredPosition(size, viewport, margin);
  const bar = document.querySelector(WORKBENCH_SELECTOR)?.getBoundingClientRect();
  if (!bar) return centred;
  const lowest = viewport.offsetY + viewport.height - size.height - margin;
  return { x: centred.x, y: Math.max(viewport.offsetY + margin, Math.min(bar.bottom + WORKBENCH_GAP, lowest)) };
}
