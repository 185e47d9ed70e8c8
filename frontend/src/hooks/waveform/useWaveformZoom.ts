// The editor's zoom state: the layout scale (timeline, overlays, scroll; changes at once), the draw
// scale (peak loading; trails continuous stepping) and the intent the user chose last.
import { useCallback, useEffect, useRef, useState } from "react";
import { useDebouncedPersist } from "../useDebouncedPersist";
import { clampPxPerSec, clampPxPerSecForFitSelection, TIMELINE_PX_PER_SEC, type WaveformZoomLayoutIntent } from "../../services/waveform/viewport/pxPerSec";
import { computeFitAllPxPerSec, isPxPerSecNearFitAll } from "../../services/waveform/viewport/pxPerSecFit";
import { readStoredWaveformPxPerSec, writeStoredWaveformPxPerSec } from "../../services/waveform/waveformPrefs";
import { resolveDefaultEditingPxPerSec, type DefaultZoomOptions } from "../../services/waveform/viewport/waveformZoomSlider";

export const DRAW_PX_PER_SEC_DEBOUNCE_MS = 140;
export const ZOOM_PERSIST_DEBOUNCE_MS = 180;

export type WaveformZoomApi = {
  layoutPxPerSec: number;
  drawPxPerSec: number;
  pxPerSec: number;
  layoutIntent: WaveformZoomLayoutIntent;
  layoutIntentRef: { current: WaveformZoomLayoutIntent };
  applyFitAllRefitPxPerSec: (pxPerSec: number) => void;
  enterFitAllLayout: (pxPerSec: number) => void;
  setPxPerSec: (pxPerSec: number) => void;
  setPxPerSecFromSlider: (pxPerSec: number) => void;
  resetZoom: () => void;
  resetZoomForMedia: (viewportWidthPx: number, durationSec: number, options?: DefaultZoomOptions) => void;
  setFitPxPerSec: (pxPerSec: number) => void;
};

// The scale and intent a reset for a medium lands on.
export function resolveMediaZoomReset(viewportWidthPx: number, durationSec: number, options: DefaultZoomOptions = {}) {
  const px = resolveDefaultEditingPxPerSec(viewportWidthPx, durationSec, options);
  const measurable = viewportWidthPx > 0 && durationSec >= 0.5;
  const intent: WaveformZoomLayoutIntent = measurable && isPxPerSecNearFitAll(px, computeFitAllPxPerSec(viewportWidthPx, durationSec)) ? "fit-all" : "default";
  return { pxPerSec: px, intent };
}

export function useWaveformZoom(): WaveformZoomApi {
  const [initial] = useState(() => clampPxPerSec(readStoredWaveformPxPerSec() ?? TIMELINE_PX_PER_SEC));
  const [layoutPxPerSec, setLayout] = useState(initial);
  const [drawPxPerSec, setDraw] = useState(initial);
  const [layoutIntent, setIntentState] = useState<WaveformZoomLayoutIntent>("manual");
  const layoutIntentRef = useRef<WaveformZoomLayoutIntent>("manual");
  const drawTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelDraw = () => {
    if (drawTimer.current !== null) clearTimeout(drawTimer.current);
    drawTimer.current = null;
  };
  const setIntent = useCallback((intent: WaveformZoomLayoutIntent) => {
    layoutIntentRef.current = intent;
    setIntentState(intent);
  }, []);
  const applyNow = useCallback((px: number, intent?: WaveformZoomLayoutIntent) => {
    cancelDraw();
    setLayout(px);
    setDraw(px);
    if (intent) setIntent(intent);
  }, [setIntent]);

  useDebouncedPersist(layoutPxPerSec, writeStoredWaveformPxPerSec, ZOOM_PERSIST_DEBOUNCE_MS);
  useEffect(() => cancelDraw, []);

  const applyFitAllRefitPxPerSec = useCallback((px: number) => Number.isFinite(px) && applyNow(px), [applyNow]);
  const enterFitAllLayout = useCallback((px: number) => Number.isFinite(px) && applyNow(px, "fit-all"), [applyNow]);
  const setPxPerSec = useCallback((px: number) => applyNow(clampPxPerSec(px), "manual"), [applyNow]);
  const setFitPxPerSec = useCallback((px: number) => applyNow(clampPxPerSecForFitSelection(px), "fit-selection"), [applyNow]);
  const resetZoom = useCallback(() => applyNow(TIMELINE_PX_PER_SEC, "default"), [applyNow]);
  const resetZoomForMedia = useCallback(
    (viewportWidthPx: number, durationSec: number, options?: DefaultZoomOptions) => {
      const next = resolveMediaZoomReset(viewportWidthPx, durationSec, options);
      applyNow(next.pxPerSec, next.intent);
    },
    [applyNow],
  );
  const setPxPerSecFromSlider = useCallback(
    (px: number) => {
      if (!Number.isFinite(px)) return;
      setIntent("manual");
      setLayout(px);
      cancelDraw();
      drawTimer.current = setTimeout(() => {
        drawTimer.current = null;
        setDraw(px);
      }, DRAW_PX_PER_SEC_DEBOUNCE_MS);
    },
    [setIntent],
  );

  return {
    layoutPxPerSec,
    drawPxPerSec,
    pxPerSec: layoutPxPerSec,
    layoutIntent,
    layoutIntentRef,
    applyFitAllRefitPxPerSec,
    enterFitAllLayout,
    setPxPerSec,
    setPxPerSecFromSlider,
    resetZoom,
    resetZoomForMedia,
    setFitPxPerSec,
  };
}
