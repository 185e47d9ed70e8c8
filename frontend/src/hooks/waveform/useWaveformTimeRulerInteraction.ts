// The ruler's response to the moving time: while the shown time moves, the ruler's major ticks
// brighten, and they dim again a little after the last move.
import { useEffect, useRef, useState } from "react";

export const RULER_TIME_MOVE_EPS_SEC = 1e-4;
export const RULER_INTERACTION_HOLD_MS = 260;

export function useWaveformRulerTimeActivity(currentTimeSec: number | undefined): boolean {
  const [active, setActive] = useState(false);
  const last = useRef(currentTimeSec);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    const previous = last.current;
    last.current = currentTimeSec;
    if (currentTimeSec === undefined || previous === undefined || Math.abs(currentTimeSec - previous) < RULER_TIME_MOVE_EPS_SEC) return;
    setActive(true);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setActive(false);
    }, RULER_INTERACTION_HOLD_MS);
  }, [currentTimeSec]);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  return active;
}
