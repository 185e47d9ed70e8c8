// One pointer drag on an element: the pointer is captured, moves are reported until the pointer is
// released or cancelled, then the capture and the listeners go.
export function startPointerDragSession(element: HTMLElement, pointerId: number, onMove: (e: PointerEvent) => void, onEnd?: () => void): void {
  try {
    element.setPointerCapture(pointerId);
  } catch {
    // capture is a convenience
  }
  const end = () => {
    onEnd?.();
    try {
      element.releasePointerCapture(pointerId);
    } catch {
      // already released
    }
    element.removeEventListener("pointermove", onMove);
    element.removeEventListener("pointerup", end);
    element.removeEventListener("pointercancel", end);
  };
  element.addEventListener("pointermove", onMove);
  element.addEventListener("pointerup", end);
  element.addEventListener("pointercancel", end);
}
