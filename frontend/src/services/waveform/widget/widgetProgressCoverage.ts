// Progress, scroll and render hooks on the waveform widget: the played part as a tint over the full
// wave, the tier scroll pushed one way into the widget, and its after-render notification.
import { setCspLayoutRules, setDirectLayoutStyle } from "../../../utils/cspElementLayout";
import type { WaveformWidgetLike } from "./waveformWidget";

export const WAVEFORM_SCROLL_SYNC_EPSILON_PX = 0.5;

const prepared = new WeakSet<Element>();
const lastWidth = new WeakMap<Element, string>();

function widgetLayers(widget: WaveformWidgetLike): { canvases: HTMLElement; progress: HTMLElement; cursor: HTMLElement | null } | null {
  const r = widget.renderer;
  if (r?.canvasWrapper && r.progressWrapper) return { canvases: r.canvasWrapper, progress: r.progressWrapper, cursor: r.cursor ?? null };
  const wrapper = widget.getWrapper();
  const root = wrapper.getRootNode();
  const scope: ParentNode = root instanceof ShadowRoot ? root : wrapper;
  const canvases = scope.querySelector<HTMLElement>('[part~="canvases"]') ?? scope.querySelector<HTMLElement>(".canvases");
  const progress = scope.querySelector<HTMLElement>('[part~="progress"]') ?? scope.querySelector<HTMLElement>(".progress");
  if (!canvases || !progress) return null;
  return { canvases, progress, cursor: scope.querySelector<HTMLElement>(".cursor") };
}

export function formatProgressPercent(ratio: number): string {
  const pct = Math.min(1, Math.max(0, ratio)) * 100;
  return `${Number(pct.toFixed(4))}%`;
}

export function applyWidgetProgressWithoutClip(widget: WaveformWidgetLike, ratio: number): void {
  if (Number.isNaN(ratio)) return;
  let layers: ReturnType<typeof widgetLayers>;
  try {
    layers = widgetLayers(widget);
  } catch {
    return;
  }
  if (!layers) return;
  if (!prepared.has(layers.progress)) {
    prepared.add(layers.progress);
    setCspLayoutRules(layers.canvases, { clipPath: "none" }, "widget-progress");
    setCspLayoutRules(layers.progress, { overflow: "hidden" }, "widget-progress");
    if (layers.cursor) setCspLayoutRules(layers.cursor, { display: "none", visibility: "hidden" }, "widget-progress");
  }
  const width = formatProgressPercent(ratio);
  if (lastWidth.get(layers.progress) === width) return;
  lastWidth.set(layers.progress, width);
  setDirectLayoutStyle(layers.progress, { width });
}

export function syncWidgetScrollFromTier(widget: WaveformWidgetLike, scrollPx: number): void {
  if (!Number.isFinite(scrollPx)) return;
  let container: HTMLElement | null | undefined;
  try {
    container = widget.renderer?.scrollContainer ?? widget.getWrapper().parentElement;
  } catch {
    return;
  }
  if (!container) return;
  const target = Math.min(Math.max(0, container.scrollWidth - container.clientWidth), Math.max(0, scrollPx));
  if (Math.abs(target - container.scrollLeft) < WAVEFORM_SCROLL_SYNC_EPSILON_PX) return;
  try {
    if (!widget.setScroll) throw new Error("no setScroll");
    widget.setScroll(target);
  } catch {
    container.scrollLeft = target;
  }
}

// The widget announces renders as "rendered", older versions as "redrawcomplete".
export function subscribeWidgetAfterRender(widget: WaveformWidgetLike, handler: () => void): () => void {
  const offs: Array<() => void> = [];
  for (const event of ["rendered", "redrawcomplete"]) {
    try {
      offs.push(widget.on(event, () => handler()));
    } catch {
      // the other name may still work
    }
  }
  return () => offs.forEach((off) => off());
}

export function readWidgetChannelCoverageSec(widget: WaveformWidgetLike): number {
  try {
    const decoded = widget.getDecodedData?.();
    const samples = decoded?.getChannelData?.(0)?.length ?? decoded?.length;
    if (!decoded || samples === undefined || !(decoded.sampleRate > 0)) return -1;
    return samples / decoded.sampleRate;
  } catch {
    return -1;
  }
}
