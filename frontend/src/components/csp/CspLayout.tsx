import { useCallback, useState, type ComponentPropsWithRef, type ElementType, type Ref } from "react";
import type { CspLayoutRules } from "../../utils/cspElementLayout";
import { useCspLayout } from "../../hooks/useCspLayout";

type CspLayoutProps<T extends ElementType> = {
  as?: T;
  layout: CspLayoutRules;
} & Omit<ComponentPropsWithRef<T>, "style" | "as">;

function assignRef<E>(ref: Ref<E> | undefined, node: E | null): void {
  if (typeof ref === "function") ref(node);
  else if (ref) ref.current = node;
}

// Renders an element whose computed styles go through the nonce'd registry instead of a style attribute.
export function CspLayout<T extends ElementType = "div">({ as, layout, ref, ...rest }: CspLayoutProps<T>) {
  const [element, setElement] = useState<Element | null>(null);
  useCspLayout(element, layout);
  const setRef = useCallback(
    (node: Element | null) => {
      setElement(node);
      assignRef(ref as Ref<Element> | undefined, node);
    },
    [ref],
  );
  const Tag: ElementType = as ?? "div";
  return <Tag ref={setRef} {...rest} />;
}

export function CspProgressFill({ percent, className }: { percent: number; className?: string }) {
  const ratio = Math.min(1, Math.max(0, (Number.isFinite(percent) ? percent : 0) / 100));
  return (
    <div className={className ? `csp-progress ${className}` : "csp-progress"}>
      <CspLayout className="csp-progress-fill" layout={{ transform: `scaleX(${ratio})` }} />
    </div>
  );
}
