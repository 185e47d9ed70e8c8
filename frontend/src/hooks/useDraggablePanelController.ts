import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import {
  clampPanel,
  centredPosition,
  defaultPanelGeometry,
  heightCap,
  initialPanelState,
  panelAfterViewportChange,
  panelElementLayout,
  resizeGeometry,
  type Geometry,
  type PanelBounds,
  type PanelRuntimeState,
  type Point,
  type ResizeHandle,
  type Size,
  type Viewport,
} from "../services/panel/panelGeometry";
import { readViewport } from "../utils/viewport";
import { readRememberedPanelState, writeRememberedPanelState } from "../services/panel/panelStorage";

export type DraggablePanelOptions = {
  panelId: string;
  bounds: PanelBounds;
  remember: boolean;
  layoutRev: number;
  phaseKey?: string;
  autoHeight: boolean;
  panelLayer: number;
  defaultSize?: Partial<Size>;
  defaultPosition?: Point;
  preferredPosition?: (size: Size, viewport: Viewport) => Point;
};

export type DraggablePanelController = {
  state: PanelRuntimeState;
  heightCap: number;
  layout: Record<string, string | number | null>;
  setPanelElement: (element: HTMLElement | null) => void;
  startMove: (event: ReactPointerEvent<HTMLElement>) => void;
  startResize: (handle: ResizeHandle, event: ReactPointerEvent<HTMLElement>) => void;
  onTitleDoubleClick: () => void;
};

const DRAG_BODY_CLASS = "csp-drag-session";

export function useDraggablePanelController(options: DraggablePanelOptions): DraggablePanelController {
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const [state, setState] = useState<PanelRuntimeState>(() =>
    initialPanelState({
      ...options,
      viewport: readViewport(),
      remembered: options.remember ? readRememberedPanelState(options.panelId) : null,
    }),
  );
  const stateRef = useRef(state);
  stateRef.current = state;
  const panelElement = useRef<HTMLElement | null>(null);

  const commit = useCallback((next: PanelRuntimeState) => {
    stateRef.current = next;
    setState(next);
  }, []);

  const remember = useCallback((next: PanelRuntimeState) => {
    const o = optionsRef.current;
    if (!o.remember) return;
    const previous = readRememberedPanelState(o.panelId);
    const { size, position } = next.geometry;
    const phases = { ...previous?.phases };
    if (o.phaseKey !== undefined) phases[o.phaseKey] = { size, userSized: next.userSized };
    writeRememberedPanelState(o.panelId, {
      position,
      size,
      viewport: { width: next.viewport.width, height: next.viewport.height },
      userSized: next.userSized,
      layoutRev: o.layoutRev,
      phases,
    });
  }, []);

  // Window resize, visual viewport changes and size changes of the document element; once on mount.
  useEffect(() => {
    const onViewportChange = () => {
      const o = optionsRef.current;
      const { state: next, changed } = panelAfterViewportChange(stateRef.current, readViewport(), o.bounds, o.preferredPosition);
      commit(next);
      if (changed) remember(next);
    };
    onViewportChange();
    window.addEventListener("resize", onViewportChange);
    window.visualViewport?.addEventListener("resize", onViewportChange);
    window.visualViewport?.addEventListener("scroll", onViewportChange);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(onViewportChange) : null;
    observer?.observe(document.documentElement);
    return () => {
      window.removeEventListener("resize", onViewportChange);
      window.visualViewport?.removeEventListener("resize", onViewportChange);
      window.visualViewport?.removeEventListener("scroll", onViewportChange);
      observer?.disconnect();
    };
  }, [commit, remember]);

  const beginDrag = useCallback(
    (event: ReactPointerEvent<HTMLElement>, handle: ResizeHandle | null) => {
      if (event.button !== 0) return;
      const element = panelElement.current;
      if (!element) return;
      event.preventDefault();
      const o = optionsRef.current;
      const rect = element.getBoundingClientRect();
      const current = stateRef.current;
      const start: Geometry = {
        position: { x: rect.left, y: rect.top },
        size: handle ? { width: rect.width, height: rect.height } : current.geometry.size,
      };
      // On auto-height panels only a height change fixes the height.
      const fixesHeight = handle !== null && (!o.autoHeight || /[ns]/.test(handle));
      commit({
        ...current,
        geometry: start,
        centred: false,
        heightMode: fixesHeight ? "manual" : current.heightMode,
        userSized: current.userSized || fixesHeight,
      });
      const target = event.currentTarget;
      const pointerId = event.pointerId;
      target.setPointerCapture?.(pointerId);
      document.body.classList.add(DRAG_BODY_CLASS);
      const origin = { x: event.clientX, y: event.clientY };

      const onMove = (e: PointerEvent) => {
        const dx = e.clientX - origin.x;
        const dy = e.clientY - origin.y;
        const { bounds } = optionsRef.current;
        const moved = handle
          ? resizeGeometry(start, handle, dx, dy, bounds)
          : { position: { x: start.position.x + dx, y: start.position.y + dy }, size: start.size };
        commit({ ...stateRef.current, geometry: clampPanel(moved, bounds, stateRef.current.viewport) });
      };
      const onEnd = () => {
        target.removeEventListener("pointermove", onMove);
        target.removeEventListener("pointerup", onEnd);
        target.removeEventListener("pointercancel", onEnd);
        if (target.hasPointerCapture?.(pointerId)) target.releasePointerCapture(pointerId);
        document.body.classList.remove(DRAG_BODY_CLASS);
        const next = handle ? stateRef.current : { ...stateRef.current, userMoved: true };
        commit(next);
        remember(next);
      };
      target.addEventListener("pointermove", onMove);
      target.addEventListener("pointerup", onEnd);
      target.addEventListener("pointercancel", onEnd);
    },
    [commit, remember],
  );

  const onTitleDoubleClick = useCallback(() => {
    const o = optionsRef.current;
    const current = stateRef.current;
    const size = o.autoHeight ? current.geometry.size : defaultPanelGeometry(o.bounds, current.viewport, o.defaultSize).size;
    const geometry = clampPanel(
      { position: centredPosition(size, current.viewport, o.bounds.margin), size },
      o.bounds,
      current.viewport,
    );
    const next: PanelRuntimeState = {
      ...current,
      geometry,
      centred: true,
      userMoved: false,
      userSized: false,
      heightMode: o.autoHeight ? "auto" : "manual",
    };
    commit(next);
    remember(next);
  }, [commit, remember]);

  const cap = heightCap({
    centred: state.centred,
    top: state.geometry.position.y,
    viewport: state.viewport,
    maxHeight: options.bounds.maxHeight,
  });
  const layout = useMemo(
    () =>
      panelElementLayout({
        geometry: state.geometry,
        centred: state.centred,
        heightMode: state.heightMode,
        cap,
        zIndex: options.panelLayer,
      }),
    [state.geometry, state.centred, state.heightMode, cap, options.panelLayer],
  );

  return {
    state,
    heightCap: cap,
    layout,
    setPanelElement: useCallback((element: HTMLElement | null) => {
      panelElement.current = element;
    }, []),
    startMove: useCallback((event: ReactPointerEvent<HTMLElement>) => beginDrag(event, null), [beginDrag]),
    startResize: useCallback(
      (handle: ResizeHandle, event: ReactPointerEvent<HTMLElement>) => beginDrag(event, handle),
      [beginDrag],
    ),
    onTitleDoubleClick,
  };
}
