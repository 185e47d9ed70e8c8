// The editor's live waveform height and transcript font size, with their persistence, nudges and
// drag gestures; a change made in the settings window shows at once.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { clampSegmentLaneRowPx, computeSegmentLaneRowPx, transcriptFontPxFromSegmentRowPx } from "../../services/waveform/segments/segmentLayout";
import { startPointerDragSession } from "../../utils/pointerDragSession";
import { bindTranscriptRowHeightPointerDrag, type RowHeightDragPointer } from "../../services/editor/transcriptRowHeightDrag";
import {
  clampWhole,
  readTranscriptFontPx,
  readWaveformHeightPx,
  subscribeWaveformPrefs,
  TRANSCRIPT_FONT_PX,
  WAVEFORM_HEIGHT_PX,
  writeTranscriptFontPx,
  writeWaveformHeightPx,
} from "../../services/waveform/waveformPrefs";
import { useDebouncedPersist } from "../useDebouncedPersist";
import { DEFERRED_PERSIST_DEBOUNCE_MS, useDeferredRendererState } from "../useDeferredRendererState";

export const clampWaveformHeight = (px: number) => clampWhole(px, WAVEFORM_HEIGHT_PX);
export const clampTranscriptFontPx = (px: number) => clampWhole(px, TRANSCRIPT_FONT_PX);

export type WaveformDisplay = {
  waveformHeightPx: number;
  waveformRenderHeightPx: number;
  waveformPaintedHeightPx: number;
  waveformHeightDragging: boolean;
  transcriptFontPx: number;
  transcriptRowHeightPx: number;
  nudgeWaveformHeight: (delta: number) => void;
  nudgeTranscriptFontPx: (delta: number) => void;
  setTranscriptFontPx: (px: number) => void;
  nudgeTranscriptRowHeightPx: (delta: number) => void;
  markWaveformRenderHeightApplied: (px: number) => void;
  beginWaveformHeightDrag: (e: ReactPointerEvent<HTMLElement>) => void;
  beginTranscriptFontDrag: (e: ReactPointerEvent<HTMLElement>) => void;
  beginTranscriptRowHeightDrag: (e: ReactPointerEvent<HTMLElement>) => void;
  beginTranscriptRowHeightDragFromDom: (element: HTMLElement, pointer: RowHeightDragPointer) => void;
};

export function useWaveformDisplay({ busy }: { busy: boolean }): WaveformDisplay {
  const height = useDeferredRendererState({
    initial: readWaveformHeightPx(),
    clamp: clampWaveformHeight,
    areEqual: (a, b) => Math.abs(a - b) <= 0.5,
    trackCommitted: true,
    persist: { write: writeWaveformHeightPx },
  });
  const [fontPx, setFontState] = useState(readTranscriptFontPx);
  const fontRef = useRef(fontPx);
  fontRef.current = fontPx;
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const { setVisual, flushRender, setDragging, markCommitted } = height;

  const setTranscriptFontPx = useCallback((px: number) => setFontState(clampTranscriptFontPx(px)), []);
  const nudgeTranscriptFontPx = useCallback((delta: number) => setFontState((f) => clampTranscriptFontPx(f + delta)), []);
  const nudgeTranscriptRowHeightPx = useCallback(
    (delta: number) => setFontState((f) => transcriptFontPxFromSegmentRowPx(clampSegmentLaneRowPx(computeSegmentLaneRowPx(f) + delta))),
    [],
  );

  useDebouncedPersist(fontPx, writeTranscriptFontPx, DEFERRED_PERSIST_DEBOUNCE_MS);

  useEffect(
    () =>
      subscribeWaveformPrefs(() => {
        setFontState(readTranscriptFontPx());
        setVisual(readWaveformHeightPx());
        flushRender();
      }),
    [setVisual, flushRender],
  );

  const nudgeWaveformHeight = useCallback(
    (delta: number) => {
      setVisual((h) => h + delta);
      flushRender();
    },
    [setVisual, flushRender],
  );

  const beginWaveformHeightDrag = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => {
      if (e.button !== 0 || busyRef.current) return;
      const startY = e.clientY;
      const startHeight = height.visualRef.current;
      e.preventDefault();
      setDragging(true);
      startPointerDragSession(
        e.currentTarget,
        e.pointerId,
        (ev) => setVisual(startHeight + (ev.clientY - startY)),
        () => {
          setDragging(false);
          flushRender();
        },
      );
    },
    [height.visualRef, setDragging, setVisual, flushRender],
  );

  const beginTranscriptRowHeightDragFromDom = useCallback((element: HTMLElement, pointer: RowHeightDragPointer) => {
    bindTranscriptRowHeightPointerDrag(element, pointer, { busy: busyRef.current, readStartFontPx: () => fontRef.current, setFontPx: setTranscriptFontPx });
  }, [setTranscriptFontPx]);
  const beginTranscriptRowHeightDrag = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => beginTranscriptRowHeightDragFromDom(e.currentTarget, e),
    [beginTranscriptRowHeightDragFromDom],
  );

  return {
    waveformHeightPx: height.visual,
    waveformRenderHeightPx: height.render,
    waveformPaintedHeightPx: height.committed,
    waveformHeightDragging: height.dragging,
    transcriptFontPx: fontPx,
    transcriptRowHeightPx: computeSegmentLaneRowPx(fontPx),
    nudgeWaveformHeight,
    nudgeTranscriptFontPx,
    setTranscriptFontPx,
    nudgeTranscriptRowHeightPx,
    markWaveformRenderHeightApplied: markCommitted,
    beginWaveformHeightDrag,
    beginTranscriptFontDrag: beginTranscriptRowHeightDrag,
    beginTranscriptRowHeightDrag,
    beginTranscriptRowHeightDragFromDom,
  };
}
