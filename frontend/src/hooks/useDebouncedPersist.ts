// Writes a value a while after its last change; the value it starts with is never written.
import { useEffect, useRef } from "react";

export function useDebouncedPersist<T>(value: T, write: ((value: T) => void) | null | undefined, delayMs: number): void {
  const first = useRef(true);
  const writer = useRef(write);
  writer.current = write;
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const t = setTimeout(() => writer.current?.(value), delayMs);
    return () => clearTimeout(t);
  }, [value, delayMs]);
}
