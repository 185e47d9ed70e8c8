// A value with three stages: visual (what the user drags to), render (what the expensive renderer is
// asked to show) and committed (what the renderer acknowledged), persisted after a quiet spell.
import { useCallback, useEffect, useRef, useState } from "react";
import { useDebouncedPersist } from "./useDebouncedPersist";

export const DEFERRED_PERSIST_DEBOUNCE_MS = 180;
export const DEFERRED_ACK_GUARD_MS = 2000;

export type DeferredRendererOptions<T> = {
  initial: T;
  clamp: (value: T) => T;
  areEqual?: (a: T, b: T) => boolean;
  trackCommitted?: boolean;
  persist?: { write: (value: T) => void; debounceMs?: number };
};

export type DeferredRendererState<T> = {
  visual: T;
  render: T;
  committed: T;
  previewActive: boolean;
  dragging: boolean;
  visualRef: { readonly current: T };
  setVisual: (next: T | ((prev: T) => T)) => void;
  flushRender: () => void;
  markCommitted: (value: T) => void;
  setDragging: (on: boolean) => void;
};

const identity = <T,>(a: T, b: T) => Object.is(a, b);

export function useDeferredRendererState<T>(o: DeferredRendererOptions<T>): DeferredRendererState<T> {
  const { clamp, areEqual = identity, trackCommitted = false } = o;
  const [visual, setVisualState] = useState(() => clamp(o.initial));
  const [render, setRender] = useState(() => clamp(o.initial));
  const [committed, setCommitted] = useState(() => clamp(o.initial));
  const [dragging, setDragging] = useState(false);
  const visualRef = useRef(visual);

  const setVisual = useCallback(
    (next: T | ((prev: T) => T)) => {
      const raw = typeof next === "function" ? (next as (prev: T) => T)(visualRef.current) : next;
      const value = clamp(raw);
      if (areEqual(value, visualRef.current)) return;
      visualRef.current = value;
      setVisualState(value);
    },
    [clamp, areEqual],
  );
  const flushRender = useCallback(() => {
    const value = clamp(visualRef.current);
    setRender(value);
    if (!trackCommitted) setCommitted(value);
  }, [clamp, trackCommitted]);
  const markCommitted = useCallback((value: T) => trackCommitted && setCommitted(clamp(value)), [clamp, trackCommitted]);

  useDebouncedPersist(visual, o.persist?.write, o.persist?.debounceMs ?? DEFERRED_PERSIST_DEBOUNCE_MS);

  // A renderer that never acknowledges is caught up with after a while.
  useEffect(() => {
    if (!trackCommitted || dragging || areEqual(committed, render)) return;
    const t = setTimeout(() => {
      const value = clamp(visualRef.current);
      setCommitted(value);
      setRender(value);
    }, DEFERRED_ACK_GUARD_MS);
    return () => clearTimeout(t);
  }, [trackCommitted, dragging, committed, render, clamp, areEqual]);

  return { visual, render, committed, previewActive: !areEqual(visual, render), dragging, visualRef, setVisual, flushRender, markCommitted, setDragging };
}
