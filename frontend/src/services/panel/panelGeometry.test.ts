import { afterEach, describe, expect, test } from "vitest";
import { applyUiDisplayScale } from "../theme/uiDisplayScale";
import type { Viewport } from "../../utils/viewport";
import { resolveCompactDialogBounds } from "../../components/panel/CompactFloatingDialog";
import { resolveEditorPreviewPanelBounds } from "./editorPreviewPanelBounds";
import {
  clampPanel,
  defaultPanelGeometry,
  heightCap,
  initialPanelState,
  panelAfterViewportChange,
  PANEL_PRESETS,
  panelElementLayout,
  resizeGeometry,
  resolvePanelBounds,
  workbenchPreferredPosition,
  type PanelBounds,
  type RememberedPanelState,
} from "./panelGeometry";

const vp = (width: number, height: number): Viewport => ({ width, height, offsetX: 0, offsetY: 0 });
const environment: PanelBounds = PANEL_PRESETS.environment;

describe("default geometry and clamping", () => {
  test("the default is the preset maximum, centred", () => {
    expect(defaultPanelGeometry(environment, vp(1280, 800))).toEqual({ position: { x: 180, y: 50 }, size: { width: 920, height: 700 } });
  });

  test("the default is cut to the room inside the margins", () => {
    expect(defaultPanelGeometry(environment, vp(800, 600)).size).toEqual({ width: 752, height: 552 });
  });

  test.each([
    ["a panel pushed past the right edge comes back 16 px inside", { x: 1000, y: 10 }, vp(1280, 800), { x: 344, y: 16 }, { width: 920, height: 700 }],
    ["a viewport smaller than the minimum keeps the panel at the top-left margin", { x: 50, y: 50 }, vp(200, 150), { x: 16, y: 16 }, { width: 240, height: 180 }],
    ["a narrow viewport limits the size to the viewport less 32", { x: 0, y: 0 }, vp(700, 500), { x: 16, y: 16 }, { width: 668, height: 468 }],
  ])("%s", (_case, position, viewport, expectedPosition, expectedSize) => {
    expect(clampPanel({ position, size: { width: 920, height: 700 } }, environment, viewport)).toEqual({
      position: expectedPosition,
      size: expectedSize,
    });
  });

  test("offsets of the visual viewport move the bounds", () => {
    const viewport = { width: 1000, height: 700, offsetX: 100, offsetY: 40 };
    const clamped = clampPanel({ position: { x: 0, y: 0 }, size: { width: 400, height: 300 } }, environment, viewport);
    expect(clamped.position).toEqual({ x: 116, y: 56 });
  });
});

describe("resizing", () => {
  const start = { position: { x: 200, y: 100 }, size: { width: 600, height: 500 } };
  const limits = { minWidth: 360, maxWidth: 920, minHeight: 280, maxHeight: 700 };

  test.each([
    ["west edge 100 px right shrinks and moves the left edge", "w", 100, 0, { x: 300, y: 100 }, { width: 500, height: 500 }],
    ["west edge 400 px right stops at the minimum width", "w", 400, 0, { x: 440, y: 100 }, { width: 360, height: 500 }],
    ["east edge adds to the width up to the maximum", "e", 500, 0, { x: 200, y: 100 }, { width: 920, height: 500 }],
    ["north edge moves the top edge", "n", 0, -50, { x: 200, y: 50 }, { width: 600, height: 550 }],
    ["south-east corner changes both", "se", 40, 30, { x: 200, y: 100 }, { width: 640, height: 530 }],
  ] as const)("%s", (_case, handle, dx, dy, position, size) => {
    expect(resizeGeometry(start, handle, dx, dy, limits)).toEqual({ position, size });
  });
});

describe("initial state from the remembered entry", () => {
  const saved = (viewport?: { width: number; height: number }, extra: Partial<RememberedPanelState> = {}): RememberedPanelState => ({
    position: { x: 40, y: 30 },
    size: { width: 800, height: 600 },
    viewport,
    userSized: true,
    layoutRev: 4,
    ...extra,
  });
  const initial = (remembered: RememberedPanelState | null, viewport = vp(1280, 800), extra = {}) =>
    initialPanelState({ bounds: environment, viewport, remembered, layoutRev: 4, autoHeight: false, ...extra });

  test("reopened in a window 160 px narrower it is centred again", () => {
    const state = initial(saved({ width: 1440, height: 800 }));
    expect(state.geometry).toEqual({ position: { x: 240, y: 100 }, size: { width: 800, height: 600 } });
    expect(state.centred).toBe(true);
  });

  test("reopened after a 20 px change it keeps its place", () => {
    const state = initial(saved({ width: 1300, height: 800 }));
    expect(state.geometry.position).toEqual({ x: 40, y: 30 });
    expect(state.centred).toBe(false);
    expect([state.userSized, state.heightMode]).toEqual([true, "manual"]);
  });

  test("an old entry without a viewport far from the centre is centred", () => {
    expect(initial(saved(undefined)).geometry.position).toEqual({ x: 240, y: 100 });
  });

  test("another layout revision drops the remembered size", () => {
    const state = initial(saved({ width: 1280, height: 800 }, { layoutRev: 3 }));
    expect(state.geometry.size).toEqual({ width: 920, height: 700 });
    expect(state.userSized).toBe(false);
  });

  test("a phase without an entry takes the default size; one with an entry takes its own", () => {
    const entry = saved({ width: 1280, height: 800 }, { phases: { preview: { size: { width: 500, height: 400 }, userSized: false } } });
    expect(initial(entry, vp(1280, 800), { phaseKey: "loading" }).geometry.size).toEqual({ width: 920, height: 700 });
    const preview = initial(entry, vp(1280, 800), { phaseKey: "preview", autoHeight: true });
    expect(preview.geometry.size).toEqual({ width: 500, height: 400 });
    expect(preview.heightMode).toBe("auto");
  });

  test("a saved centred position moves to the preferred position", () => {
    const entry = saved({ width: 1280, height: 800 }, { position: { x: 240, y: 100 } });
    const state = initial(entry, vp(1280, 800), { preferredPosition: () => ({ x: 340, y: 72 }) });
    expect(state.geometry.position).toEqual({ x: 340, y: 72 });
  });

  test("without an entry the default applies and is centred", () => {
    const state = initial(null);
    expect(state.geometry).toEqual(defaultPanelGeometry(environment, vp(1280, 800)));
    expect(state.centred).toBe(true);
  });
});

describe("viewport changes", () => {
  const state = initialPanelState({ bounds: environment, viewport: vp(1280, 800), remembered: null, layoutRev: 4, autoHeight: false });

  test("a centred panel stays centred and is clamped", () => {
    const { state: next, changed } = panelAfterViewportChange(state, vp(1000, 700), environment);
    expect(next.geometry).toEqual({ position: { x: 40, y: 16 }, size: { width: 920, height: 668 } });
    expect([next.centred, changed]).toEqual([true, true]);
  });

  test("a moved panel keeps its place while it fits", () => {
    const moved = { ...state, centred: false, userMoved: true, geometry: { position: { x: 20, y: 20 }, size: { width: 400, height: 300 } } };
    const { state: next } = panelAfterViewportChange(moved, vp(1200, 780), environment);
    expect(next.geometry.position).toEqual({ x: 20, y: 20 });
  });

  test("no viewport change leaves the panel and remembers nothing", () => {
    expect(panelAfterViewportChange(state, vp(1280, 800), environment).changed).toBe(false);
  });
});

describe("element layout", () => {
  const geometry = { position: { x: 100, y: 60 }, size: { width: 400, height: 500 } };

  test.each([
    [true, "auto", { left: "calc(50vw - 200px)", top: "50%", transform: "translateY(-50%)", maxHeight: 600, height: null }],
    [false, "auto", { left: 100, top: 60, transform: null, maxHeight: 600, height: null }],
    [true, "manual", { left: "calc(50vw - 200px)", top: "calc(50vh - 250px)", height: 500, maxHeight: null }],
    [false, "manual", { left: 100, top: 60, height: 500 }],
  ] as const)("centred %s, %s height", (centred, heightMode, expected) => {
    expect(panelElementLayout({ geometry, centred, heightMode, cap: 600, zIndex: 110 })).toMatchObject({ width: 400, zIndex: 110, ...expected });
  });

  test.each([
    [true, 100, 768],
    [false, 100, 684],
    [false, 760, 120],
  ])("height cap: centred %s, top %s", (centred, top, cap) => {
    expect(heightCap({ centred, top, viewport: vp(1280, 800), maxHeight: 900 })).toBe(cap);
  });
});

describe("bounds", () => {
  afterEach(() => {
    applyUiDisplayScale(1);
    document.body.innerHTML = "";
  });

  test("preset sizes and margins follow the display scale; an override minimum raises the maximum", () => {
    applyUiDisplayScale(1.25);
    expect(resolvePanelBounds(environment)).toEqual({ margin: 30, minWidth: 450, minHeight: 350, maxWidth: 1150, maxHeight: 875 });
    applyUiDisplayScale(1);
    expect(resolvePanelBounds(environment, { minWidth: 1000 })).toMatchObject({ minWidth: 1000, maxWidth: 1000 });
  });

  test.each([
    [vp(1280, 800), {}, { minWidth: 280, maxWidth: 560, minHeight: 180, maxHeight: 720 }],
    [vp(500, 400), {}, { minWidth: 280, maxWidth: 452, minHeight: 180, maxHeight: 352 }],
    [vp(300, 200), {}, { minWidth: 280, maxWidth: 280, minHeight: 180, maxHeight: 180 }],
    [vp(1280, 800), { maxWidth: 480, maxHeight: 400 }, { maxWidth: 480, maxHeight: 400 }],
  ])("compact dialog bounds in %j with caps %j", (viewport, caps, expected) => {
    expect(resolveCompactDialogBounds(viewport, caps)).toMatchObject({ margin: 24, ...expected });
  });

  test.each([
    [vp(1280, 800), { minWidth: 480, maxWidth: 860, maxHeight: 768, defaultWidth: 600, initialHeight: 420 }],
    [vp(400, 300), { minWidth: 480, maxWidth: 480, maxHeight: 360, defaultWidth: 480, initialHeight: 360 }],
  ])("editor preview bounds in %j", (viewport, expected) => {
    expect(resolveEditorPreviewPanelBounds(viewport)).toEqual({ margin: 16, ...expected });
  });

  test("panels from the editor's work bar open 8 px below it, centred without it", () => {
    const size = { width: 400, height: 300 };
    expect(workbenchPreferredPosition(size, vp(1280, 800))).toEqual({ x: 440, y: 250 });
    const bar = document.createElement("div");
    bar.className = "editor-workbench-toolbar";
    bar.getBoundingClientRect = () => ({ bottom: 120 }) as DOMRect;
    document.body.appendChild(bar);
    expect(workbenchPreferredPosition(size, vp(1280, 800))).toEqual({ x: 440, y: 128 });
    expect(workbenchPreferredPosition(size, vp(1280, 380))).toEqual({ x: 440, y: 64 });
  });
});
