// The visible area of the web view: the visual viewport where available, whole pixels.
export type Viewport = { width: number; height: number; offsetX: number; offsetY: number };

export function readViewport(): Viewport {
  const vv = window.visualViewport;
  if (vv) {
    return { width: Math.floor(vv.width), height: Math.floor(vv.height), offsetX: vv.offsetLeft, offsetY: vv.offsetTop };
  }
  const el = document.documentElement;
  return { width: Math.floor(el.clientWidth), height: Math.floor(el.clientHeight), offsetX: 0, offsetY: 0 };
}
