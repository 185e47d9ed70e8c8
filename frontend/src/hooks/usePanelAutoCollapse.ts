import { useEffect, useRef, type RefObject } from "react";

export type PanelAutoCollapseOptions = {
  expanded: boolean;
  collapse: () => void;
  /** Where a press counts; absent means the whole document. */
  boundaryRef?: RefObject<HTMLElement | null>;
  panelRef: RefObject<HTMLElement | null>;
  toggleRef?: RefObject<HTMLElement | null>;
  ignoreSelectors?: readonly string[];
};

// A press elsewhere inside the boundary (or anywhere, without one) collapses the panel; capture
// phase, because the waveform and segment views stop propagation.
export function usePanelAutoCollapse(options: PanelAutoCollapseOptions): void {
  const latest = useRef(options);
  latest.current = options;
  useEffect(() => {
    if (!options.expanded) return;
    const onPointerDown = (event: PointerEvent) => {
      const { boundaryRef, panelRef, toggleRef, ignoreSelectors, collapse } = latest.current;
      const target = event.target as Element | null;
      if (!target || (boundaryRef && !boundaryRef.current?.contains(target))) return;
      if (panelRef.current?.contains(target) || toggleRef?.current?.contains(target)) return;
      if (ignoreSelectors?.some((selector) => target.closest(selector))) return;
      collapse();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [options.expanded]);
}
