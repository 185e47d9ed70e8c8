import { useEffect, useState } from "react";

const COMPACT_BELOW_PX = 1024;
const COMPACT_QUERY = `(max-width: ${COMPACT_BELOW_PX - 1}px)`;

export function isWorkbenchTrackCompact(trackWidth: number): boolean {
  return trackWidth > 0 && trackWidth < COMPACT_BELOW_PX;
}

// The editor work bar folds its tools into menus when its measured track is narrower than 1024 px.
export function useWorkbenchToolbarCompactFromElement(track: HTMLElement | null): boolean {
  const [compact, setCompact] = useState(false);
  useEffect(() => {
    if (!track) return;
    const measure = () => setCompact(isWorkbenchTrackCompact(track.getBoundingClientRect().width));
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(track);
    return () => observer?.disconnect();
  }, [track]);
  return compact;
}

// Window-width fallback.
export function useWorkbenchToolbarCompact(): boolean {
  const [compact, setCompact] = useState(() => window.matchMedia?.(COMPACT_QUERY).matches ?? false);
  useEffect(() => {
    const query = window.matchMedia?.(COMPACT_QUERY);
    if (!query) return;
    const onChange = () => setCompact(query.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  return compact;
}
