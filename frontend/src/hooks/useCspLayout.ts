import { useLayoutEffect, useRef } from "react";
import { clearCspLayoutRules, setCspLayoutRules, type CspLayoutRules } from "../utils/cspElementLayout";

// Applies a layout map to an element under the owner "view"; re-applies only when its content changes.
export function useCspLayout(element: Element | null, layout: CspLayoutRules): void {
  const json = JSON.stringify(layout);
  const applied = useRef<CspLayoutRules>({});

  useLayoutEffect(() => {
    if (!element) return;
    const next = JSON.parse(json) as CspLayoutRules;
    const dropped: CspLayoutRules = {};
    for (const name of Object.keys(applied.current)) if (!(name in next)) dropped[name] = null;
    setCspLayoutRules(element, { ...dropped, ...next }, "view");
    applied.current = next;
  }, [element, json]);

  useLayoutEffect(() => {
    if (!element) return;
    return () => {
      clearCspLayoutRules(element, "view");
      applied.current = {};
    };
  }, [element]);
}
