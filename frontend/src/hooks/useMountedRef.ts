import { useEffect, useRef, type RefObject } from "react";

// True while the component is mounted: a handler that awaited a call checks it before it
// updates state, since the page (or a test's window) may be gone by the time the call answers.
export function useMountedRef(): RefObject<boolean> {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
