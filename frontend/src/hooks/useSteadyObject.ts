// An object that keeps its identity while none of its values changes, for the props of memoised
// views. Its functions are steady callers of the latest ones: a memoised view that skipped a
// render still calls what a fresh render would have handed it.
import { useRef } from "react";

type AnyFunction = (...args: never[]) => unknown;
const FUNCTION = Symbol("function");

const shapeOf = (o: object): Map<string, unknown> =>
  new Map(Object.entries(o).map(([k, v]) => [k, typeof v === "function" ? FUNCTION : v]));

function sameShape(a: Map<string, unknown>, b: Map<string, unknown>): boolean {
  if (a.size !== b.size) return false;
  for (const [k, v] of a) if (!b.has(k) || !Object.is(v, b.get(k))) return false;
  return true;
}

export function useSteadyObject<T extends object>(next: T): T {
  // The last function seen under each name; a caller kept by an older render runs it too.
  const latest = useRef(new Map<string, AnyFunction>());
  const callers = useRef(new Map<string, AnyFunction>());
  const kept = useRef<{ shape: Map<string, unknown>; value: T } | null>(null);
  for (const [k, v] of Object.entries(next)) if (typeof v === "function") latest.current.set(k, v as AnyFunction);
  const shape = shapeOf(next);
  if (!kept.current || !sameShape(kept.current.shape, shape)) {
    const value: Record<string, unknown> = {};
    for (const [k, v] of shape) {
      if (v !== FUNCTION) {
        value[k] = v;
        continue;
      }
      let call = callers.current.get(k);
      if (!call) {
        call = (...args: never[]) => latest.current.get(k)!(...args);
        callers.current.set(k, call);
      }
      value[k] = call;
    }
    kept.current = { shape, value: value as T };
  }
  return kept.current.value;
}
